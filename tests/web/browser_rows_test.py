#!/usr/bin/python3
"""The explorer's rows in a real headless Chromium, against the command line's answers: the
position's opening name over the table, the total row and the figures of each move, a move's
arrow on the board while the pointer is on its row, the switch between each game once and
every copy, the top games and recent games of the list, and the result filter. Exits 77
(skipped) when Chromium, its driver, Selenium or the shared PGN files are missing."""
import json
import os

import browser_common
from browser_common import PageTest, START, run_page_tests, veltrane
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

START_FEN = START + " w KQkq - 0 1"
NAJDORF_SAN = "e4+c5+Nf3+d6+d4+cxd4+Nxd4+Nf6+Nc3+a6"
NAJDORF_UCI = ["e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4", "f3d4", "g8f6", "b1c3", "a7a6"]
NAJDORF = "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R"


def first_game(pgn_path):
    """The text of the file's first game: up to the second game's first tag line."""
    with open(pgn_path, encoding="latin-1") as f:
        text = f.read()
    second = text.index("\n[Event ", text.index("\n\n1."))
    return text[:second + 1]


class RowsPage(PageTest):
    @classmethod
    def setUpClass(cls):
        # A copy of Fischer's first game: two games counted once.
        cls.PGN_FIXTURE = first_game(os.path.join(browser_common.ARGS.shared, "pgn", "pgnmentor_Fischer.pgn"))
        super().setUpClass()

    def setUp(self):
        self.driver.get(self.url)
        self.driver.execute_script("localStorage.clear()")

    def open(self, search, placement):
        self.driver.get(self.url + search)
        self.wait_answer(placement)

    def answer(self, line, **keys):
        query = {"fen": START_FEN, "line": line, "next-moves": True, "limit": 1, **keys}
        return json.loads(veltrane("trovik", self.db, json.dumps(query)))

    def row_figures(self, tr):
        """A row's label, games, the three results (from the bar's titles) and its figures."""
        cells = tr.find_elements(By.TAG_NAME, "td")
        results = [int(s.get_attribute("title").split()[0]) for s in cells[2].find_elements(By.CSS_SELECTOR, ".bar span")]
        return [cells[0].text, int(cells[1].text.replace(",", "")), *results,
                *[cells[k].get_attribute("textContent") for k in (3, 4, 5)]]

    @staticmethod
    def expected_figures(label, entry):
        return [label, entry["games"], entry["white wins"], entry["draws"], entry["black wins"],
                str(entry.get("average rating", "")), str(entry.get("performance", "")),
                entry.get("last played", "")[:4]]

    def test_the_najdorf_is_named_and_its_rows_are_the_answers(self):
        self.open(f"?moves={NAJDORF_SAN}&engine=off", NAJDORF)
        answer = self.answer(NAJDORF_UCI, distinct=True)
        self.assertEqual(answer["opening"], {"eco": "B90", "name": "Sicilian Defense: Najdorf Variation"})
        self.assertEqual(self.driver.find_element(By.ID, "opening").text, "B90 Sicilian Defense: Najdorf Variation")
        total = self.driver.find_element(By.CSS_SELECTOR, "#explorer tfoot tr")
        self.assertEqual(self.row_figures(total), self.expected_figures("Total", answer["position"]))
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#explorer tbody tr")
        self.assertEqual([self.row_figures(tr) for tr in rows],
                         [self.expected_figures(e["move"] or "(game ends)", e) for e in answer["next moves"]])
        self.assertIn(f"({answer['position']['games']} games)", self.driver.find_element(By.ID, "total").text)
        self.screenshot("rows-najdorf")

    def test_an_unnamed_position_is_named_along_its_line(self):
        # 6.a3 in the Najdorf: no named line and no game of the file; the name comes from the way there.
        self.open(f"?moves={NAJDORF_SAN}+a3&engine=off", "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/P1N5/1PP2PPP/R1BQKB1R")
        answer = self.answer(NAJDORF_UCI + ["a2a3"], distinct=True)
        self.assertEqual(answer["position"]["games"], 0)
        self.assertEqual(answer["opening"], {"eco": "B90", "name": "Sicilian Defense: Najdorf Variation"})
        self.assertEqual(self.driver.find_element(By.ID, "opening").text, "B90 Sicilian Defense: Najdorf Variation")
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#explorer tbody tr, #explorer tfoot tr"), [])

    def arrows(self):
        """The arrows drawn on the board, as the squares they join ("e2e4")."""
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#board svg.cg-shapes g')].map((g) => g.getAttribute('cgHash')).filter(Boolean)")

    def test_the_pointer_on_a_row_shows_its_move_on_the_board(self):
        self.open("?engine=off", START)
        self.wait_live("#explorer")
        self.assertEqual(self.arrows(), [])
        row = self.driver.find_element(By.CSS_SELECTOR, "#explorer tbody tr[data-move='e4']")
        ActionChains(self.driver).move_to_element(row).perform()
        WebDriverWait(self.driver, 10).until(lambda d: self.arrows())
        self.assertEqual(len(self.arrows()), 1)
        self.assertIn("e2,e4", self.arrows()[0])
        ActionChains(self.driver).move_to_element(self.driver.find_element(By.ID, "database")).perform()
        WebDriverWait(self.driver, 10).until(lambda d: not self.arrows())

    def test_the_switch_counts_each_game_once_or_every_copy(self):
        self.open("?engine=off", START)
        d = self.driver
        once = self.answer([], distinct=True)["position"]["games"]
        every = self.answer([])["position"]["games"]
        self.assertEqual(every, once + 1)
        games = lambda: int(d.find_element(By.CSS_SELECTOR, "#explorer tfoot td:nth-child(2)").text.replace(",", ""))
        self.assertEqual(games(), once)
        self.assertEqual(Select(d.find_element(By.ID, "distinct")).first_selected_option.text, "each game once")
        Select(d.find_element(By.ID, "distinct")).select_by_visible_text("all games")
        WebDriverWait(d, 30).until(lambda d: "distinct" not in self.shown_query())
        self.assertEqual(games(), every)
        self.assertIn("distinct=off", d.current_url)
        # The address keeps it: a reload counts every copy still.
        d.refresh()
        self.wait_answer(START)
        self.assertEqual(games(), every)
        self.assertEqual(Select(d.find_element(By.ID, "distinct")).first_selected_option.text, "all games")

    def listed(self):
        return [[td.text for td in tr.find_elements(By.TAG_NAME, "td")[:4]]
                for tr in self.driver.find_elements(By.CSS_SELECTOR, "#games tbody tr")]

    def expected_list(self, line, **keys):
        query = {"fen": START_FEN, "line": line, "distinct": True, "limit": 20,
                 "headers": ["White", "Black", "Result", "Date", "WhiteElo", "BlackElo"], **keys}
        rows = []
        for match in json.loads(veltrane("trovik", self.db, json.dumps(query)))["matches"]:
            h = match["headers"]
            named = lambda side: f"{h[side]} ({h[side + 'Elo']})" if h.get(side + "Elo") not in (None, "", "?", "-") else h[side]
            rows.append([named("White"), named("Black"), h["Result"], h["Date"]])
        return rows

    def test_top_games_and_recent_games(self):
        self.open(f"?moves=e4+c5&engine=off", "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR")
        d = self.driver
        order = Select(d.find_element(By.ID, "order"))
        for label, key in [("Top games (highest rated first)", "-rating"), ("Recent games (newest first)", "-date")]:
            order.select_by_visible_text(label)
            WebDriverWait(d, 30).until(lambda d: self.shown_query().get("order") == key)
            expected = self.expected_list(["e2e4", "c7c5"], order=key)
            self.assertNotEqual(expected, self.expected_list(["e2e4", "c7c5"]), key)
            self.assertEqual(self.listed(), expected, key)
            self.assertIn(f"order={key}", d.current_url)
        d.refresh()
        self.wait_answer("rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR")
        self.assertEqual(self.listed(), self.expected_list(["e2e4", "c7c5"], order="-date"))

    def test_a_game_opened_from_the_top_games_comes_back_from_the_address(self):
        self.open("?moves=e4+c5&order=-rating&engine=off", "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR")
        d = self.driver
        first = self.listed()[0]
        self.assertEqual(first, self.expected_list(["e2e4", "c7c5"], order="-rating")[0])
        d.find_elements(By.CSS_SELECTOR, "#games tbody tr")[0].click()
        WebDriverWait(d, 30).until(lambda d: "game=0" in d.current_url)
        title = d.find_element(By.ID, "game-title").text
        self.assertTrue(title.startswith(f"{first[0]} – {first[1]}"), title)
        d.refresh()
        WebDriverWait(d, 30).until(lambda d: d.find_element(By.ID, "game-title").text == title)

    def test_the_result_filter(self):
        self.open("?engine=off", START)
        d = self.driver
        Select(d.find_element(By.CSS_SELECTOR, "#filters select[name=result]")).select_by_visible_text("0-1")
        d.find_element(By.CSS_SELECTOR, "#filters button[type=submit]").click()
        self.wait_answer(START, '"result":"0-1"')
        position = self.answer([], distinct=True, result="0-1")["position"]
        self.assertEqual(position["games"], position["black wins"])
        total = d.find_element(By.CSS_SELECTOR, "#explorer tfoot tr")
        self.assertEqual(self.row_figures(total), self.expected_figures("Total", position))
        self.assertEqual({row[2] for row in self.listed()}, {"0-1"})
        self.assertEqual(d.find_element(By.CSS_SELECTOR, ".chip").text.split("\n")[0].rstrip("×").strip(), "Result 0-1")


if __name__ == "__main__":
    run_page_tests()
