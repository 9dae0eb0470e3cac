#!/usr/bin/python3
"""The analysis board in a real headless Chromium: the view kept in the address (reload, a
copied link in a fresh tab, Back and Forward, a variation inside a game, an address the page
cannot use in full), rows that act only for the position they
show (a double click, a click just after a move), filters applied on Enter only and shown as
chips, the engine panel following the board and stopping the server's search when turned
off, a server without an engine, and a server stopped and started again under the open
page. Exits 77 (skipped) when Chromium, its driver, Selenium or the shared PGN files are
missing."""
import json
import os
import signal
import subprocess
import urllib.request

from browser_common import PageTest, START, run_page_tests
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

START_FEN = START + " w KQkq - 0 1"
AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR"
AFTER_D4 = "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR"
SICILIAN = "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR"
OPEN_SICILIAN = "rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R"
# A quiet Italian position where both sides may castle: the fixture's games castle there.
# Two more games make 1...e6 the third row after 1.d4, where Nf3 was the third at the start.
ITALIAN = "r1bqk2r/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQK2R w KQkq - 0 6"
ITALIAN_CASTLED = "r1bqk2r/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1"
FIXTURE_GAMES = "".join(
    f'[Event "Fixture"]\n[White "Fixture White"]\n[Black "Fixture Black"]\n[Result "{result}"]\n\n'
    f"1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. c3 Nf6 5. d3 d6 {rest} {result}\n\n"
    for rest, result in [("6. O-O O-O 7. Re1 a6", "1/2-1/2"), ("6. O-O O-O 7. Bb3 a6", "1-0"),
                         ("6. O-O a6 7. a4 O-O", "0-1"), ("6. Bb3 a6 7. O-O O-O", "1-0")]) + "".join(
    f'[Event "Fixture"]\n[White "Fixture White"]\n[Black "Fixture Black"]\n[Result "*"]\n\n1. d4 e6 2. c4 Nf6 *\n\n'
    for _ in range(2))
OFFLINE = "The server does not answer; retrying ..."


class BoardPage(PageTest):
    PGN_FIXTURE = FIXTURE_GAMES

    def setUp(self):
        """Each test opens the page afresh, with nothing remembered."""
        self.driver.get(self.url)
        self.driver.execute_script("localStorage.clear()")
        self.driver.get(self.url)

    def api_info(self):
        with urllib.request.urlopen(self.url + "api/info", timeout=10) as answer:
            return json.loads(answer.read())

    def moves(self):
        return [m.text for m in self.driver.find_elements(By.CSS_SELECTOR, "#moves .move")]

    def address(self):
        """The query part of the page's address."""
        return self.driver.execute_script("return location.search")

    def row(self, move):
        return self.driver.find_element(By.CSS_SELECTOR, f'#explorer tbody tr[data-move="{move}"]')

    def paste_fen(self, fen):
        field = self.driver.find_element(By.ID, "fen")
        field.clear()
        field.send_keys(fen, Keys.ENTER)

    def wait_lines(self, fen):
        """Waits for engine lines of fen, and gives them."""
        return WebDriverWait(self.driver, 30).until(lambda d: d.execute_script(
            "const l = document.getElementById('engine-lines');"
            "if (l.classList.contains('stale')) return null;"
            "const rows = [...l.querySelectorAll('li')].filter((li) => li.dataset.fen === arguments[0]);"
            "return rows.length ? rows.map((li) => [...li.querySelectorAll('.move')].map((m) => m.textContent)) : null",
            fen), f"no engine lines of {fen}")

    def test_the_address_holds_the_view(self):
        d = self.driver
        self.wait_answer(START)
        self.click_square("e2")
        self.click_square("e4")
        self.wait_answer(AFTER_E4)
        self.wait_live("#explorer")
        self.row("c5").click()
        self.wait_answer(SICILIAN)
        self.click_square("g1")
        self.click_square("f3")
        field = d.find_element(By.CSS_SELECTOR, "#filters input[name=player]")
        field.send_keys("Spassky", Keys.ENTER)
        self.wait_answer(OPEN_SICILIAN, "Spassky")
        self.assertEqual(self.address(), "?moves=e4+c5+Nf3&player=Spassky&engine=on")
        link = d.current_url

        def same_view():
            self.wait_answer(OPEN_SICILIAN, "Spassky")
            self.assertEqual(self.moves(), ["e4", "c5", "Nf3"])
            self.assertEqual(d.find_element(By.CSS_SELECTOR, "#filters input[name=player]").get_attribute("value"),
                             "Spassky")
            self.assertEqual([c.get_attribute("data-filter") for c in d.find_elements(By.CSS_SELECTOR, "#chips .chip")],
                             ["player"])

        d.refresh()
        same_view()
        opener = d.current_window_handle
        d.switch_to.new_window("tab")
        d.get(link)
        same_view()
        d.close()
        d.switch_to.window(opener)

        # Back and Forward step through the moves played.
        d.back()
        self.wait_answer(SICILIAN, "Spassky")
        self.assertEqual(self.moves(), ["e4", "c5"])
        d.back()
        self.wait_answer(AFTER_E4, "Spassky")
        d.forward()
        self.wait_answer(SICILIAN, "Spassky")
        self.assertEqual(self.address(), "?moves=e4+c5&player=Spassky&engine=on")

        # A game opened and stepped, with the engine off, comes back the same.
        d.forward()
        self.wait_answer(OPEN_SICILIAN, "Spassky")
        d.find_element(By.ID, "engine-on").click()
        d.find_element(By.CSS_SELECTOR, "#games tbody tr").click()
        WebDriverWait(d, 30).until(lambda d: d.find_element(By.ID, "game-title").text)
        title = d.find_element(By.ID, "game-title").text
        d.find_element(By.ID, "forward").click()
        ply = self.current_ply()
        game_moves = self.moves()
        self.assertIn("&game=0&at=3&", self.address())
        self.assertTrue(self.address().endswith("&engine=off"), self.address())
        d.refresh()
        WebDriverWait(d, 30).until(lambda d: d.find_element(By.ID, "game-title").text == title)
        self.assertEqual((self.current_ply(), self.moves()), (ply, game_moves))
        self.assertFalse(d.find_element(By.ID, "engine-on").is_selected())
        self.screenshot("board-1-game-from-address")

    def test_a_variation_inside_a_game_comes_back_with_the_game(self):
        d = self.driver
        self.wait_answer(START)
        d.find_element(By.CSS_SELECTOR, "#games tbody tr").click()
        WebDriverWait(d, 30).until(lambda d: d.find_element(By.ID, "game-title").text)
        title = d.find_element(By.ID, "game-title").text
        game = self.moves()
        # Two moves into the game, another second move: a variation of the game.
        d.find_element(By.ID, "first").click()
        d.find_element(By.ID, "forward").click()
        self.wait_live("#explorer")
        other = next(r.get_attribute("data-move") for r in d.find_elements(By.CSS_SELECTOR, "#explorer tbody tr")
                     if r.get_attribute("data-move") not in ("", game[1]))
        self.row(other).click()
        WebDriverWait(d, 30).until(lambda d: d.find_element(By.ID, "back-to-game").is_displayed())
        address = self.address()
        self.assertTrue(address.startswith(f"?moves={game[0]}+{other}&game=0&at=0&"), address)
        d.refresh()
        WebDriverWait(d, 30).until(lambda d: d.find_element(By.ID, "game-title").text == title)
        self.assertTrue(d.find_element(By.ID, "back-to-game").is_displayed())
        self.assertEqual([m.text for m in d.find_elements(By.CSS_SELECTOR, "#moves .variation .move")], [other])
        d.find_element(By.ID, "back-to-game").click()
        WebDriverWait(d, 30).until(lambda d: self.moves() == game)
        self.assertIn("&game=0&at=0&", self.address())

    def test_an_address_the_page_cannot_use_in_full(self):
        """What the address holds is used as far as it goes; the rest takes its default."""
        d = self.driver
        for query, moves, placement in [
                ("?fen=not+a+position&moves=e4+Ke3+c5", ["e4"], AFTER_E4),
                ("?moves=e4+c5&ply=many&elo-min=strong&engine=maybe", ["e4", "c5"], SICILIAN),
                ("?moves=e4+c5&ply=1&game=999&at=1", ["e4", "c5"], AFTER_E4)]:
            with self.subTest(query=query):
                d.get(self.url + query)
                self.wait_answer(placement)
                self.assertEqual(self.moves(), moves)
        WebDriverWait(d, 30).until(lambda d: d.find_element(By.ID, "error").text)
        self.assertEqual(d.find_element(By.ID, "error").text, "Could not open the game: the list has no such game")

    def current_ply(self):
        return int(self.driver.find_element(By.CSS_SELECTOR, "#moves .move.current").get_attribute("data-ply"))

    def test_a_double_click_on_a_row_plays_one_move(self):
        self.paste_fen(ITALIAN)
        self.wait_answer(ITALIAN.split()[0])
        self.wait_live("#explorer")
        ActionChains(self.driver).double_click(self.row("O-O")).perform()
        self.assertEqual(self.moves(), ["O-O"])
        self.wait_answer(ITALIAN_CASTLED)
        self.wait_live("#explorer")
        self.assertEqual(self.moves(), ["O-O"])

    def click_twice(self, first, second, after_new_rows):
        """Clicks at first, then 30 ms later at second, counted from the first click or from
        the moment the explorer's rows of the new position came. Gives the milliseconds that
        really passed, as the page saw them."""
        d = self.driver
        d.execute_script("window.seen = {presses: []};"
                         "document.addEventListener('pointerdown', () => seen.presses.push(performance.now()), true);"
                         "new MutationObserver(() => { if (seen.rows === undefined) seen.rows = performance.now(); })"
                         ".observe(document.querySelector('#explorer tbody'), {childList: true});")
        # Pointer moves of no duration (Selenium's take 250 ms unless told).
        click = ActionBuilder(d, duration=0)
        click.pointer_action.move_to_location(*first).click()
        if after_new_rows:
            click.perform()
            d.execute_async_script("const done = arguments[arguments.length - 1];"
                                   "const wait = () => seen.rows === undefined ? setTimeout(wait, 1) : done();"
                                   "wait();")
            click = ActionBuilder(d, duration=0)
        click.pointer_action.pause(0.03)
        click.pointer_action.move_to_location(*second).click()
        click.perform()
        seen = d.execute_script("return seen")
        return seen["presses"][1] - (seen["rows"] if after_new_rows else seen["presses"][0])

    def test_a_click_just_after_a_move_does_not_play_on(self):
        """d4 clicked, then 30 ms later the place where Nf3 was: counted from the first click
        (the old rows are still there, or already replaced by a quick server) and from the
        moment the new position's rows came (a click aimed at the old rows lands on them).
        A machine too busy to click again within 150 ms has not made the case: it is tried
        again, a few times, then the case is skipped with the gaps seen."""
        d = self.driver
        for after_new_rows in (False, True):
            with self.subTest(after_new_rows=after_new_rows):
                gaps = []
                while len(gaps) < 5 and (not gaps or gaps[-1] > 150):
                    d.get(self.url)
                    self.wait_answer(START)
                    self.wait_live("#explorer")
                    d4, nf3 = [d.execute_script("const r = arguments[0].getBoundingClientRect();"
                                                "return [Math.round(r.left + 20), Math.round(r.top + r.height / 2)]",
                                                self.row(m)) for m in ["d4", "Nf3"]]
                    gaps.append(self.click_twice(d4, nf3, after_new_rows))
                if gaps[-1] > 150:  # the case was not made: nothing is shown either way
                    self.skipTest(f"the machine clicked no second time within 150 ms: {gaps}")
                self.wait_answer(AFTER_D4)
                self.wait_live("#explorer")
                self.assertEqual(self.moves(), ["d4"])

    def test_filters_apply_on_enter_and_show_as_chips(self):
        d = self.driver
        self.wait_answer(START)
        field = d.find_element(By.CSS_SELECTOR, "#filters input[name=player]")
        field.send_keys("Spassky")
        self.click_square("e2")
        self.click_square("e4")
        self.wait_answer(AFTER_E4)
        self.assertNotIn("player", self.shown_query())
        field.send_keys(Keys.ENTER)
        self.wait_answer(AFTER_E4, "Spassky")
        chip = d.find_element(By.CSS_SELECTOR, '#chips .chip[data-filter="player"]')
        self.assertEqual(chip.text.replace("×", "").strip(), "Player Spassky")
        chip.find_element(By.TAG_NAME, "button").click()
        WebDriverWait(d, 30).until(lambda d: "player" not in self.shown_query())
        self.assertEqual(field.get_attribute("value"), "")
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#chips .chip"), [])

        # A refused filter leaves no rows of the question before.
        date = d.find_element(By.CSS_SELECTOR, "#filters input[name=date-from]")
        date.send_keys("someday", Keys.ENTER)
        WebDriverWait(d, 30).until(lambda d: "date-from" in d.find_element(By.ID, "error").text)
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#explorer tbody tr, #games tbody tr"), [])

    def test_the_engine_follows_the_board_and_stops_when_off(self):
        d = self.driver
        lines = self.wait_lines(START_FEN)
        self.assertEqual(len(lines), 3)
        self.click_square("e2")
        self.click_square("e4")
        after_e4 = AFTER_E4 + " b KQkq - 0 1"
        lines = self.wait_lines(after_e4)
        # The best move's arrow is on the board.
        WebDriverWait(d, 30).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#board svg line"))

        # A click on a line's second move plays the line up to it.
        def click_second_move(d):
            try:
                d.find_elements(By.CSS_SELECTOR, '#engine-lines li[data-multipv="1"] .move')[1].click()
                return True
            except StaleElementReferenceException:
                return False

        self.wait_live("#engine-lines")
        WebDriverWait(d, 30, ignored_exceptions=[StaleElementReferenceException]).until(click_second_move)
        self.assertEqual(len(self.moves()), 3)
        self.assertEqual(self.moves()[0], "e4")
        d.find_element(By.ID, "first").click()
        self.wait_lines(START_FEN)
        self.screenshot("board-2-engine")

        # Turned off: the server's search ends, as its status and its log say.
        self.assertEqual(self.api_info()["engine"], "searching")
        d.find_element(By.ID, "engine-on").click()
        WebDriverWait(d, 30).until(lambda d: self.api_info()["engine"] == "idle")
        WebDriverWait(d, 30).until(lambda d: "Analysis ended: the client has gone" in self.server.log_text())
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#engine-lines li"), [])
        self.assertEqual(d.execute_script("return localStorage.getItem('veltrane-engine')"), '{"on":false,"multipv":3}')

    def test_a_mate_is_shown_as_moves_to_mate(self):
        self.paste_fen("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1")
        WebDriverWait(self.driver, 30).until(lambda d: d.find_element(By.ID, "eval-text").text == "#1")
        self.assertEqual(self.wait_lines("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1")[0], ["Ra8#"])

    def test_a_page_out_of_sight_lets_the_engine_go(self):
        """The server has one engine: a tab hidden behind another lets it go, and asks again
        when it is seen."""
        d = self.driver
        self.wait_lines(START_FEN)
        d.execute_script("window.states = [];"
                         "new MutationObserver(() => states.push(document.getElementById('engine-state').textContent))"
                         ".observe(document.getElementById('engine-state'), {childList: true, characterData: true, subtree: true})")
        first = d.current_window_handle
        d.switch_to.new_window("tab")
        WebDriverWait(d, 30).until(lambda d: "Analysis ended: the client has gone" in self.server.log_text())
        d.get(self.url + "?moves=e4")
        self.wait_lines(AFTER_E4 + " b KQkq - 0 1")
        d.close()
        d.switch_to.window(first)
        WebDriverWait(d, 30).until(lambda d: "Thinking…" in d.execute_script("return states"))
        self.wait_lines(START_FEN)
        WebDriverWait(d, 30).until(lambda d: self.api_info()["engine"] == "searching")

    def test_the_engine_killed_under_the_panel_comes_back(self):
        d = self.driver
        self.wait_lines(START_FEN)
        d.execute_script("window.states = []; new MutationObserver(() => states.push("
                         "document.getElementById('engine-state').textContent))"
                         ".observe(document.getElementById('engine-state'), {childList: true, characterData: true, subtree: true})")
        children = subprocess.run(["ps", "--ppid", str(self.server.process.pid), "-o", "pid="],
                                  capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual(len(children), 1)
        os.kill(int(children[0]), signal.SIGKILL)
        WebDriverWait(d, 30).until(lambda d: "The engine stopped; restarting it" in self.server.log_text())
        error = "The engine: the engine stopped; it is being restarted"

        def analysed_again(d):
            states = d.execute_script("return states")
            return error in states and any(t.startswith("depth") for t in states[states.index(error):])

        WebDriverWait(d, 30).until(analysed_again)
        self.wait_lines(START_FEN)

    def test_a_server_stopped_and_started_again(self):
        d = self.driver
        self.wait_answer(START)
        self.wait_lines(START_FEN)
        self.server.stop()
        try:
            banner = d.find_element(By.ID, "offline")
            WebDriverWait(d, 30).until(lambda d: banner.is_displayed())
            self.assertEqual(banner.text, OFFLINE)
            self.assertIn("offline", d.find_element(By.TAG_NAME, "body").get_attribute("class"))
            self.click_square("e2")
            self.click_square("e4")
            self.screenshot("board-3-offline")
        finally:
            self.server.start_again()
        WebDriverWait(d, 30).until(lambda d: not banner.is_displayed())
        self.wait_answer(AFTER_E4)
        self.wait_lines(AFTER_E4 + " b KQkq - 0 1")
        self.assertNotIn("offline", d.find_element(By.TAG_NAME, "body").get_attribute("class"))


class PageWithoutEngine(PageTest):
    SERVE_OPTIONS = ["--no-engine"]

    def test_the_panel_says_there_is_no_engine(self):
        d = self.driver
        d.get(self.url)
        self.wait_answer(START)
        state = d.find_element(By.ID, "engine-state")
        WebDriverWait(d, 30).until(lambda d: state.text)
        self.assertEqual(state.text, "No engine: this server runs without one")
        toggle = d.find_element(By.ID, "engine-on")
        self.assertFalse(toggle.is_selected())
        self.assertFalse(toggle.is_enabled())


if __name__ == "__main__":
    run_page_tests()
