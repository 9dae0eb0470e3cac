#!/usr/bin/python3
"""The page in a real headless Chromium against hostile data and addresses: tags holding
markup and script (tests/data/web/hostile_names.pgn) shown as text and never run, bidi
overrides that cannot turn the text around them, a name of 100,000 letters that leaves the
page its width, a game text the page's move reader cannot read said in the page's words,
and addresses of garbage that fall back to what the page can use, all without an error
thrown in the page. Exits 77 (skipped) when Chromium, its driver, Selenium or the shared
PGN files are missing."""
import os

from browser_common import PageTest, START, run_page_tests
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "data", "web", "hostile_names.pgn"), encoding="utf-8") as f:
    HOSTILE = f.read()
LONG = "L" * 100000
LONG_GAME = (f'[Event "{"E" * 100000}"]\n[Site "Site"]\n[Date "2020.01.01"]\n[Round "1"]\n'
             f'[White "{LONG}"]\n[Black "Black"]\n[Result "1/2-1/2"]\n\n1. h4 a5 2. b3 1/2-1/2\n\n')
# The games above all begin 1.h4 a5, which no game of Fischer's does.
AFTER_H4_A5 = "rnbqkbnr/1ppppppp/8/p7/7P/8/PPPPPPP1/RNBQKBNR"
# Every error thrown in the page, caught or not by its scripts' promises.
CATCH_ERRORS = """
window.thrown = [];
addEventListener('error', (e) => window.thrown.push(String(e.message)));
addEventListener('unhandledrejection', (e) => window.thrown.push(String(e.reason)));
"""


class HostilePage(PageTest):
    PGN_FIXTURE = HOSTILE + LONG_GAME

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": CATCH_ERRORS})

    def setUp(self):
        self.driver.get(self.url)
        self.driver.execute_script("localStorage.clear()")

    def tearDown(self):
        self.assertEqual(self.driver.execute_script("return window.thrown"), [])
        self.assertIsNone(self.driver.execute_script("return window.pwned"))

    def open_fixture(self):
        self.driver.get(self.url + "?moves=h4+a5")
        self.wait_answer(AFTER_H4_A5)

    def rows(self):
        return [[td.get_attribute("textContent") for td in tr.find_elements(By.TAG_NAME, "td")]
                for tr in self.driver.find_elements(By.CSS_SELECTOR, "#games tbody tr")]

    def open_game(self, k):
        row = self.driver.find_elements(By.CSS_SELECTOR, "#games tbody tr")[k]
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", row)
        row.click()

    def test_tags_shown_as_text_with_nothing_turned_around_or_too_long(self):
        self.open_fixture()
        long_shown = "L" * 100 + "…"
        self.assertEqual(self.rows(), [
            ["<img src=x onerror=window.pwned='white'> (<b>2800</b>)",
             "</script><script>window.pwned='black'</script>", "1-0", "2020.01.01",
             "javascript:window.pwned='event'"],
            ["Evil (2800)", "Bidix", "0-1", "2020.01.01", "Event"],
            ["Broken  (2700)", "Black", "*", "2020.01.01", "Quotes"],  # the tag as make reads it
            [long_shown, "Black", "1/2-1/2", "2020.01.01", "E" * 100 + "…"]])
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#games img, #games a, #games b"), [])
        # The whole row in the window: the page is no wider than it.
        width = self.driver.execute_script("return innerWidth")
        self.assertLessEqual(self.driver.execute_script("return document.documentElement.scrollWidth"), width)
        event = self.driver.find_elements(By.CSS_SELECTOR, "#games tbody tr")[3].find_elements(By.TAG_NAME, "td")[4]
        self.assertLessEqual(event.rect["x"] + event.rect["width"], width)
        self.open_game(3)
        title = self.driver.find_element(By.ID, "game-title")
        WebDriverWait(self.driver, 30).until(lambda d: title.text.startswith(long_shown))
        self.assertEqual(title.text, f"{long_shown} – Black, {'E' * 100}…, 2020.01.01, 1/2-1/2")
        self.assertLessEqual(self.driver.execute_script("return document.documentElement.scrollWidth"), width)

    def test_a_game_with_markup_opens_and_shows_its_moves(self):
        self.open_fixture()
        self.open_game(0)
        title = self.driver.find_element(By.ID, "game-title")
        WebDriverWait(self.driver, 30).until(lambda d: title.text.startswith("<img"))
        self.assertEqual([m.text for m in self.driver.find_elements(By.CSS_SELECTOR, "#moves .move")],
                         ["h4", "a5", "h5", "a4"])

    def test_a_game_the_move_reader_cannot_read_is_said_in_the_pages_words(self):
        self.open_fixture()
        self.open_game(2)
        error = self.driver.find_element(By.ID, "error")
        WebDriverWait(self.driver, 30).until(lambda d: error.text)
        self.assertEqual(error.text, "Could not open the game: the move reader of the page cannot read its PGN text")
        # The next game opened says nothing of the one before.
        self.open_game(1)
        WebDriverWait(self.driver, 30).until(
            lambda d: d.find_element(By.ID, "game-title").text.startswith("Evil (2800) – Bidix"))
        self.assertEqual(error.text, "")

    def test_addresses_of_garbage_fall_back_to_what_the_page_can_use(self):
        d = self.driver
        # As long as an address the server takes (a request's head is at most 16 KB).
        garbage = "+".join(["Qxh9", "e4<script>", "%00"] * 500)
        for query, moves, placement in [
                ("?fen=javascript:window.pwned=1&moves=h4", ["h4"], "rnbqkbnr/pppppppp/8/8/7P/8/PPPPPPP1/RNBQKBNR"),
                ("?moves=" + garbage, [], START),
                ("?moves=h4+a5&ply=99999999999999999999999", ["h4", "a5"], AFTER_H4_A5),
                ("?moves=h4+a5&game=99999999999999999999999&at=2", ["h4", "a5"], AFTER_H4_A5),
                ("?order=javascript:window.pwned=1&distinct=%3Cb%3E&engine=%3Cimg%3E", [], START)]:
            with self.subTest(query=query[:80]):
                d.get(self.url + query)
                self.wait_answer(placement)
                self.assertEqual([m.text for m in d.find_elements(By.CSS_SELECTOR, "#moves .move")], moves)
                self.assertEqual(d.find_element(By.ID, "error").text, "")
        # A filter of the address is a text in its chip, not markup.
        d.get(self.url + "?player=%E2%80%AE%3Cimg+src%3Dx+onerror%3Dwindow.pwned%3D1%3E")
        WebDriverWait(d, 30).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#chips .chip"))
        self.assertEqual(d.find_element(By.CSS_SELECTOR, "#chips .chip").get_attribute("textContent"),
                         "Player <img src=x onerror=window.pwned=1>×")


if __name__ == "__main__":
    run_page_tests()
