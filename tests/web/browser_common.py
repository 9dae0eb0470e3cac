"""What the page's browser tests share: the skip rule, the command line, a database of the
shared Fischer games, a server over it and a headless Chromium driving the page."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIP = 77


def skip(reason):
    # The line the test report reads: the test's name with "Skipped", then the reason.
    print(f"tests/web: Skipped\n{reason}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed (apt-get install python3-selenium)")

ARGS = None
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"


def veltrane(*args):
    return subprocess.run([ARGS.binary, *args], capture_output=True, text=True, check=True, timeout=60).stdout


class Server:
    """veltrane serve (or veltrane-cluster serve) over a database, its log in a file."""

    def __init__(self, command, log_path):
        self.command = command
        self.log_path = log_path
        self.start()

    def start(self, port="0"):
        self.log = open(self.log_path, "a")
        self.process = subprocess.Popen([*self.command[:3], port, *self.command[3:]],
                                        stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        address = re.search(r"(http://127\.0\.0\.1:(\d+)/)$", line.strip())
        self.url, self.port = address.group(1), address.group(2)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        self.log.close()

    def log_text(self):
        with open(self.log_path) as f:
            return f.read()


def chromium(binary, driver, profile, width=1280, height=1000):
    """A headless Chromium at that window size, its profile in the folder profile."""
    options = Options()
    for a in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", f"--window-size={width},{height}",
              "--user-data-dir=" + profile]:
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.binary_location = binary
    browser = webdriver.Chrome(service=Service(driver), options=options)
    browser.set_page_load_timeout(30)
    return browser


class PageTest(unittest.TestCase):
    """A database of the shared Fischer games served for the class, and a browser."""
    SERVE_OPTIONS = []  # more options of veltrane serve
    PGN_FIXTURE = ""    # games added after Fischer's

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="veltrane-browser-")
        cls.pgn = os.path.join(cls.work, "fischer.pgn")
        shutil.copy(os.path.join(ARGS.shared, "pgn", "pgnmentor_Fischer.pgn"), cls.pgn)
        if cls.PGN_FIXTURE:
            with open(cls.pgn, "a") as f:
                f.write("\n" + cls.PGN_FIXTURE)
        veltrane("make", cls.pgn)
        cls.db = os.path.join(cls.work, "fischer.trovik")
        # The engine on one thread and a small hash: the machine is shared with other tests.
        served = [ARGS.binary, "serve", cls.db, "--engine-threads", "1", "--engine-hash", "16", *cls.SERVE_OPTIONS]
        if ARGS.page:
            served += ["--page", ARGS.page]
        if ARGS.cluster:  # the same page over three shards, on a local cluster of two workers
            shards = os.path.join(cls.work, "shards")
            subprocess.run([ARGS.cluster, "make", cls.pgn, shards, "--shards", "3", "--workers", "2",
                            "--veltrane", ARGS.binary], capture_output=True, check=True, timeout=120)
            served = [ARGS.cluster, "serve", os.path.join(shards, "manifest.json"),
                      "--workers", "2", "--veltrane", ARGS.binary]
        cls.server = Server(served, os.path.join(cls.work, "serve.log"))
        cls.url = cls.server.url
        cls.driver = chromium(ARGS.chromium, ARGS.driver, os.path.join(cls.work, "profile"))
        os.makedirs(ARGS.artefacts, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def shown_query(self):
        """The query whose answer the page shows."""
        return json.loads(self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-query") or "{}")

    def wait_answer(self, placement, contains=""):
        """Waits until the page shows the server's answer for a position (and filter text)."""
        WebDriverWait(self.driver, 30).until(lambda d: (lambda q: q.startswith("{") and
            json.loads(q)["sub-fen"] == placement and contains in q)(
                d.find_element(By.TAG_NAME, "body").get_attribute("data-query") or ""))

    def click_square(self, square):
        board = self.driver.find_element(By.CSS_SELECTOR, "#board cg-board")
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", board)
        size = board.size["width"] / 8
        x = (ord(square[0]) - ord("a") + 0.5) * size - board.size["width"] / 2
        y = (8 - int(square[1]) + 0.5) * size - board.size["height"] / 2
        ActionChains(self.driver).move_to_element_with_offset(board, x, y).click().perform()

    def wait_live(self, css):
        """Waits until the rows of css take clicks (rows of a new position wait a moment)."""
        WebDriverWait(self.driver, 30).until(lambda d: d.execute_script(
            "const e = document.querySelector(arguments[0]); return e && !e.classList.contains('arming')"
            " && !e.classList.contains('stale')", css))

    def screenshot(self, name):
        self.driver.save_screenshot(os.path.join(ARGS.artefacts, name + ".png"))


def main():
    """Reads the command line, skips where the browser, its driver or the shared files are
    missing (and in the sanitizer pass), runs the tests of the calling script."""
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--shared", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--driver", default="/usr/bin/chromedriver")
    parser.add_argument("--page", metavar="DIR", help="serve this page folder instead of the build's")
    parser.add_argument("--cluster", metavar="SCRIPT",
                        help="serve the page with veltrane-cluster serve (this script) instead")
    parser.add_argument("tests", nargs="*", help="the tests to run (all when none is named)")
    ARGS = parser.parse_args()
    if os.environ.get("VELTRANE_SANITIZE"):
        skip("the page is tested once, in the Release pass")
    for path, package in [(ARGS.chromium, "chromium"), (ARGS.driver, "chromium-driver")]:
        if not os.access(path, os.X_OK):
            skip(f"{path} is missing (apt-get install {package})")
    if not os.path.isdir(ARGS.shared):
        skip("../shared not found")
    if not os.path.isfile(os.path.join(ARGS.shared, "pgn", "pgnmentor_Fischer.pgn")):
        skip("../shared/pgn/pgnmentor_Fischer.pgn not found")
    if ARGS.cluster and subprocess.run(["/usr/bin/python3", "-c", "import distributed, tornado"]).returncode:
        skip("python3-distributed is not installed (apt-get install python3-distributed)")
    result = unittest.main(module="__main__", argv=[sys.argv[0], *ARGS.tests], exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
