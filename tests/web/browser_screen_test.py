#!/usr/bin/python3
"""The page on any screen and its games, in headless Chromium as a user meets them: no
sideways scrolling on phone widths and the board in view after opening a game low in the
list; a game whose stored text ends with NUL bytes opens; a move played inside an opened
game starts a variation that keeps the game's line; a pawn promotes to a knight; the list's
PGN download is what `veltrane games` writes for the same query. Exits 77 (skipped) when
Chromium, its driver, Selenium or the shared PGN files are missing."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from browser_common import Served, arguments, chromium, skip
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None

# Two games in the file's own line endings; the first one's text ends with two NUL bytes
# after its result, as two games of a real collection do.
NUL_ENDED = (b'[Event "Club"]\r\n[White "Parker"]\r\n[Black "Miles"]\r\n[Result "1/2-1/2"]\r\n\r\n'
             b'1.d4 d5 2.c4 dxc4 3.e3 c5 1/2-1/2\x00\x00\n'
             b'[Event "Club"]\r\n[White "Milov"]\r\n[Black "Baikov"]\r\n[Result "1-0"]\r\n\r\n'
             b'1.d4 Nf6 2.c4 e6 1-0\r\n\r\n')
# White to move promotes on b8 (or takes on a8).
PROMOTION = "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1"


def veltrane(*args):
    return subprocess.run([ARGS.binary, *args], capture_output=True, check=True, timeout=60).stdout


class Page(unittest.TestCase):
    """One server over Fischer's games and one over the NUL-ended fixture."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="veltrane-screen-")
        with open(os.path.join(ARGS.shared, "pgn", "pgnmentor_Fischer.pgn"), "rb") as f:
            cls.db = cls.database("fischer.pgn", f.read())
        cls.nul_db = cls.database("nul.pgn", NUL_ENDED)
        cls.server = Served([ARGS.binary, "serve", cls.db, "0", "--no-engine"], os.path.join(cls.work, "serve.log"))
        cls.nul_server = Served([ARGS.binary, "serve", cls.nul_db, "0", "--no-engine"],
                                os.path.join(cls.work, "serve-nul.log"))
        cls.driver = chromium(ARGS, os.path.join(cls.work, "profile"))
        os.makedirs(ARGS.artefacts, exist_ok=True)

    @classmethod
    def database(cls, name, text):
        path = os.path.join(cls.work, name)
        with open(path, "wb") as f:
            f.write(text)
        veltrane("make", path)
        return path[:-len(".pgn")] + ".trovik"

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        cls.nul_server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.viewport(1280, 900)

    def viewport(self, width, height, mobile=None):
        """A phone's screen (scroll bars over the page) or a desktop window (scroll bars
        beside it, taking their share of the width)."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1,
            "mobile": width < 800 if mobile is None else mobile})

    def shown_query(self):
        return json.loads(self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-query") or "{}")

    def shown_placement(self):
        return (self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-fen") or "").split(" ")[0]

    def open_page(self, url, fen=None):
        self.driver.get(url)
        WebDriverWait(self.driver, 30).until(lambda d: self.shown_placement())
        if fen:
            placement = fen.split()[0]
            field = self.driver.find_element(By.ID, "fen")
            field.clear()
            field.send_keys(fen + "\n")
            WebDriverWait(self.driver, 30).until(lambda d: self.shown_placement() == placement)

    def open_game(self, k):
        """Opens the k-th game of the list (from 1), scrolled to as a user would."""
        row = self.driver.find_elements(By.CSS_SELECTOR, "#games tbody tr")[k - 1]
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", row)
        row.click()
        WebDriverWait(self.driver, 30).until(lambda d: d.find_element(By.ID, "game-title").text)

    def moves(self, selector="#moves .move"):
        return [m.text for m in self.driver.find_elements(By.CSS_SELECTOR, selector)]

    def click_square(self, square):
        board = self.driver.find_element(By.CSS_SELECTOR, "#board cg-board")
        size = board.size["width"] / 8
        x = (ord(square[0]) - ord("a") + 0.5) * size - board.size["width"] / 2
        y = (8 - int(square[1]) + 0.5) * size - board.size["height"] / 2
        ActionChains(self.driver).move_to_element_with_offset(board, x, y).click().perform()

    def downloaded(self, name):
        """The bytes of a download once it is whole; the file is removed for the next one."""
        target = os.path.join(self.driver.downloads, name)
        for _ in range(300):  # a liveness bound, not a timing
            if os.path.exists(target) and not os.path.exists(target + ".crdownload"):
                break
            time.sleep(0.1)
        with open(target, "rb") as f:
            data = f.read()
        os.remove(target)
        return data

    def fen(self):
        return self.driver.find_element(By.ID, "fen").get_attribute("value")

    def test_any_screen_width_and_the_board_in_view_after_opening_a_low_game(self):
        d = self.driver
        for width, height, mobile in [(360, 740, True), (390, 844, True), (360, 740, False),
                                      (390, 844, False), (1280, 900, False)]:
            with self.subTest(width=width, mobile=mobile):
                self.viewport(width, height, mobile)
                self.open_page(self.server.url)
                self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#games tbody tr")), 20)
                self.open_game(20)
                overflow = d.execute_script(
                    "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
                self.assertLessEqual(overflow[0], overflow[1], "the page scrolls sideways")
                box = d.execute_script("const r = document.getElementById('board').getBoundingClientRect();"
                                       "return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight]")
                self.assertGreaterEqual(box[0], 0, box)
                self.assertGreaterEqual(box[1], 0, box)
                self.assertLessEqual(box[2], box[4], box)
                self.assertLessEqual(box[3], box[5], box)
                d.save_screenshot(os.path.join(ARGS.artefacts, f"screen-{width}{'' if mobile else '-window'}.png"))

    def test_a_game_whose_text_ends_with_nul_bytes_opens(self):
        d = self.driver
        self.open_page(self.nul_server.url)
        rows = d.find_elements(By.CSS_SELECTOR, "#games tbody tr")
        self.assertIn("Parker", rows[0].text)
        self.open_game(1)
        self.assertEqual(d.find_element(By.ID, "error").text, "")
        self.assertIn("Parker", d.find_element(By.ID, "game-title").text)
        self.assertEqual(self.moves(), ["d4", "d5", "c4", "dxc4", "e3", "c5"])
        # Its download is the stored text without the NUL bytes.
        d.find_element(By.ID, "game-pgn").click()
        self.assertEqual(self.downloaded("game.pgn"), NUL_ENDED[:NUL_ENDED.index(b"\x00")] + b"\n")

    def test_a_move_inside_a_game_starts_a_variation_that_keeps_the_game(self):
        d = self.driver
        self.open_page(self.server.url)
        self.open_game(1)
        game = self.moves()
        self.assertGreater(len(game), 10)
        title = d.find_element(By.ID, "game-title").text
        d.find_elements(By.CSS_SELECTOR, "#moves .move")[1].click()  # after the game's first moves
        self.assertNotEqual(game[2], "Na3")
        self.click_square("b1")
        self.click_square("a3")
        WebDriverWait(d, 30).until(lambda d: self.moves("#moves .variation .move") == ["Na3"])
        # The game's moves stay listed around the variation, and so does its title.
        self.assertEqual(self.moves("#moves > li > .move"), game)
        self.assertEqual(d.find_element(By.ID, "game-title").text, title)
        self.assertEqual(d.find_element(By.CSS_SELECTOR, "#moves .move.current").text, "Na3")
        # Back to the game: its line at the ply where the variation left it.
        d.find_element(By.ID, "back-to-game").click()
        self.assertEqual(self.moves("#moves .variation .move"), [])
        self.assertEqual(self.moves(), game)
        self.assertEqual(d.find_element(By.CSS_SELECTOR, "#moves .move.current").get_attribute("data-ply"), "2")
        self.assertFalse(d.find_element(By.ID, "back-to-game").is_displayed())
        # A move of the game clicked from a variation goes back to the game too.
        self.click_square("b1")
        self.click_square("a3")
        WebDriverWait(d, 30).until(lambda d: self.moves("#moves .variation .move") == ["Na3"])
        later = [m for m in d.find_elements(By.CSS_SELECTOR, "#moves > li > .move") if m.get_attribute("data-ply") == "6"]
        later[0].click()
        self.assertEqual(self.moves("#moves .variation .move"), [])
        self.assertEqual(d.find_element(By.CSS_SELECTOR, "#moves .move.current").text, game[5])

    def test_a_pawn_promotes_to_a_knight(self):
        d = self.driver
        self.open_page(self.server.url, PROMOTION)
        self.click_square("b7")
        self.click_square("b8")
        chooser = WebDriverWait(d, 10).until(lambda d: d.find_elements(By.CSS_SELECTOR, ".promotion button"))
        self.assertEqual([b.get_attribute("data-piece") for b in chooser], ["q", "r", "b", "n"])
        chooser[3].click()
        WebDriverWait(d, 10).until(lambda d: self.fen().startswith("rN2k3/"))
        self.assertEqual(self.moves(), ["b8=N"])
        # A click beside the pieces puts the pawn back.
        self.open_page(self.server.url, PROMOTION)
        self.click_square("b7")
        self.click_square("b8")
        WebDriverWait(d, 10).until(lambda d: d.find_elements(By.CSS_SELECTOR, ".promotion"))
        d.find_element(By.CSS_SELECTOR, ".promotion").click()
        self.assertEqual(self.fen(), PROMOTION)
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, ".promotion"), [])

    def test_the_list_downloads_as_the_games_command_writes_it(self):
        d = self.driver
        self.open_page(self.server.url, "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2")
        field = d.find_element(By.CSS_SELECTOR, "#filters input[name=player]")
        field.send_keys("Spassky\n")
        WebDriverWait(d, 30).until(lambda d: self.shown_query().get("player") == "Spassky")
        query = self.shown_query()
        for key in ["next-moves", "headers", "skip", "limit"]:
            del query[key]
        expected = veltrane("games", self.db, json.dumps(query))
        self.assertGreater(expected.count(b"[Event "), 1)
        d.find_element(By.ID, "list-pgn").click()
        self.assertEqual(self.downloaded("games.pgn"), expected)


def main():
    global ARGS
    ARGS = arguments()
    if not os.path.isfile(os.path.join(ARGS.shared, "pgn", "pgnmentor_Fischer.pgn")):
        skip("../shared/pgn/pgnmentor_Fischer.pgn not found")
    result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
