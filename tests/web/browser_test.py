#!/usr/bin/python3
"""The explorer page in a real headless Chromium, as a user meets it: play 1.e4 c5 on the
board and compare the explorer table with the "next moves" of the same position from the
command line, filter by a player, open a game from the list, step through it; a new position lists its
games from the first page, and any rating can be asked for. A screenshot
of each view is saved in the artefact folder. Exits 77 (skipped) when Chromium, its driver,
Selenium or the shared PGN files are missing."""
import argparse
import json
import os
import re
import subprocess
import sys
import unittest

import browser_common
from browser_common import PageTest, arguments, skip
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"
SICILIAN = "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR"


def veltrane(*args):
    return subprocess.run([ARGS.binary, *args], capture_output=True, text=True, check=True, timeout=60).stdout


def next_moves(db, query):
    """The command line's "next moves" of the query, with the counts the table shows."""
    shown = ("move", "games", "white wins", "draws", "black wins")
    answer = json.loads(veltrane("trovik", db, json.dumps({**query, "next-moves": True, "limit": 1})))
    return [{k: entry[k] for k in shown} for entry in answer["next moves"]]


def game_text(pgn_path, ofs):
    """The text of the game that starts at byte ofs of a PGN file: its tags and its movetext,
    up to the next game's first tag."""
    with open(pgn_path, encoding="latin-1") as f:
        f.seek(ofs)
        lines, in_moves = [], False
        for line in f:
            if in_moves and line.startswith("["):
                break
            in_moves = in_moves or (line.strip() != "" and not line.startswith("["))
            lines.append(line)
    return "".join(lines)


def san_tokens(pgn):
    """The SAN moves of one game's movetext, read without a chess library: tags, comments,
    variations, move numbers and the result are dropped, check marks kept as written."""
    text = re.sub(r"^\[.*\]\s*$", "", pgn, flags=re.M)
    text = re.sub(r"\{[^}]*\}|;[^\n]*", " ", text)
    while re.search(r"\([^()]*\)", text):
        text = re.sub(r"\([^()]*\)", " ", text)
    words = [w for w in text.split() if not re.fullmatch(r"\d+\.+|\$\d+|1-0|0-1|1/2-1/2|\*", w)]
    return [re.sub(r"^\d+\.+", "", w) for w in words]


class ExplorerPage(PageTest):
    @classmethod
    def served_command(cls):
        if not ARGS.cluster:
            return super().served_command()
        # The same page over three shards, on a local cluster of two workers.
        shards = os.path.join(cls.work, "shards")
        subprocess.run([ARGS.cluster, "make", cls.pgn, shards, "--shards", "3", "--workers", "2",
                        "--veltrane", ARGS.binary], capture_output=True, check=True, timeout=120)
        return [ARGS.cluster, "serve", os.path.join(shards, "manifest.json"), "0",
                "--workers", "2", "--veltrane", ARGS.binary]

    def explorer_rows(self):
        rows = []
        for tr in self.driver.find_elements(By.CSS_SELECTOR, "#explorer tbody tr"):
            cells = tr.find_elements(By.TAG_NAME, "td")
            counts = [int(s.get_attribute("title").split()[0])
                      for s in cells[2].find_elements(By.CSS_SELECTOR, ".bar span")]
            rows.append({"move": tr.get_attribute("data-move"), "games": int(cells[1].text.replace(",", "")),
                         "white wins": counts[0], "draws": counts[1], "black wins": counts[2]})
        return rows

    def screenshot(self, name):
        self.driver.save_screenshot(os.path.join(ARGS.artefacts, name + ".png"))

    def current_ply(self):
        return int(self.driver.find_element(By.CSS_SELECTOR, "#moves .move.current").get_attribute("data-ply"))

    def test_play_filter_open_and_step(self):
        d = self.driver
        d.get(self.url)
        self.wait_answer(START)
        if ARGS.cluster:  # the title names the database and its shards
            self.assertRegex(d.title, r"^\S+ \(3 shards\) – Veltrane explorer$")
        self.screenshot("1-start")
        # The page's question: the position reached by its line, each game once.
        position = {"fen": START + " w KQkq - 0 1", "line": ["e2e4", "c7c5"], "distinct": True}

        # 1.e4 c5 played on the board; the table is the command line's "next moves".
        for a, b in [("e2", "e4"), ("c7", "c5")]:
            self.click_square(a)
            self.click_square(b)
        self.wait_answer(SICILIAN)
        self.assertEqual(d.find_element(By.ID, "fen").get_attribute("value"),
                         SICILIAN + " w KQkq - 0 2")
        expected = next_moves(self.db, position)
        self.assertGreater(len(expected), 3)
        self.assertEqual(self.explorer_rows(), expected)
        self.screenshot("2-sicilian")

        # A player filter: the table follows, the games list holds only that player's games.
        field = d.find_element(By.CSS_SELECTOR, "#filters input[name=player]")
        field.send_keys("Spassky", Keys.ENTER)
        self.wait_answer(SICILIAN, "Spassky")
        filtered = next_moves(self.db, {**position, "player": "Spassky"})
        self.assertEqual(self.explorer_rows(), filtered)
        games = d.find_elements(By.CSS_SELECTOR, "#games tbody tr")
        self.assertEqual(len(games), min(20, sum(m["games"] for m in filtered)))
        for tr in games:
            self.assertIn("spassky", tr.text.lower())
        self.screenshot("3-filtered")

        # The first listed game opens at the matched ply; arrow keys and buttons step.
        query = {**position, "player": "Spassky", "skip": 0, "limit": 1}
        match = json.loads(veltrane("trovik", self.db, json.dumps(query)))["matches"][0]
        moves = san_tokens(game_text(self.pgn, match["ofs"]))
        games[0].click()
        WebDriverWait(d, 30).until(lambda d: d.find_element(By.ID, "game-title").text)
        self.assertIn("Spassky", d.find_element(By.ID, "game-title").text)
        ply = match["ply"][-1]
        self.assertEqual(self.current_ply(), ply)
        shown = [m.text for m in d.find_elements(By.CSS_SELECTOR, "#moves .move")]
        self.assertEqual(shown, [re.sub(r"[!?]+$", "", m) for m in moves])
        self.screenshot("4-game")
        body = d.find_element(By.TAG_NAME, "body")
        for _ in range(3):
            body.send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(self.current_ply(), ply + 3)
        body.send_keys(Keys.ARROW_LEFT)
        self.assertEqual(self.current_ply(), ply + 2)
        d.find_element(By.ID, "forward").click()
        self.assertEqual(self.current_ply(), ply + 3)
        self.assertEqual(d.find_element(By.CSS_SELECTOR, "#moves .move.current").text, shown[ply + 2])
        self.screenshot("5-stepped")

    def test_a_new_position_lists_its_games_from_the_first_page(self):
        d = self.driver
        d.get(self.url)
        self.wait_answer(START)
        # Two pages on, then a move on the board, a move of the table, a move of the list.
        for move in [lambda: (self.click_square("e2"), self.click_square("e4")),
                     lambda: (self.wait_live("#explorer"), d.find_element(By.CSS_SELECTOR, "#explorer tbody tr").click()),
                     lambda: d.find_element(By.CSS_SELECTOR, "#moves .move").click()]:
            placement = self.shown_placement()
            for k in (1, 2):
                d.find_element(By.ID, "next-page").click()
                WebDriverWait(d, 30).until(lambda d: self.shown_query().get("skip") == 20 * k)
            move()
            WebDriverWait(d, 30).until(lambda d: self.shown_placement() != placement,
                                       f"no new position after {placement}: {self.shown_query()}")
            self.assertEqual(self.shown_query()["skip"], 0)
            self.assertTrue(d.find_element(By.ID, "page-range").text.startswith("1\u2013"))

    def test_any_rating_can_be_asked(self):
        d = self.driver
        d.get(self.url)
        self.wait_answer(START)
        field = d.find_element(By.CSS_SELECTOR, "#filters input[name=elo-min]")
        field.send_keys("2525", Keys.ENTER)
        WebDriverWait(d, 30).until(lambda d: self.shown_query().get("elo-min") == 2525)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cluster", metavar="SCRIPT",
                        help="serve the page with veltrane-cluster serve (this script) instead")
    ARGS = browser_common.ARGS = arguments(parser)
    if not os.path.isfile(os.path.join(ARGS.shared, "pgn", "pgnmentor_Fischer.pgn")):
        skip("../shared/pgn/pgnmentor_Fischer.pgn not found")
    if ARGS.cluster and subprocess.run(["/usr/bin/python3", "-c", "import distributed, tornado"]).returncode:
        skip("python3-distributed is not installed (apt-get install python3-distributed)")
    result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
