// Probing the KPK bitbase.
#include "eval/bitbase.h"

#include "eval/kpk_bitbase.h"

namespace Bitbases {

bool probe(Square wksq, Square wpsq, Square bksq, Color us) {
  const unsigned idx = index(us, bksq, wksq, wpsq);
  return KPKBitbase[idx / 32] & (1u << (idx & 0x1F));
}

}  // namespace Bitbases
