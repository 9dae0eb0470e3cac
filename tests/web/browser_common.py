"""What the browser tests of the page share: the skip rule, the command line, the server
started over a database, headless Chromium through Selenium, and a test case over the
shared Fischer games with the helpers that drive the board."""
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


def arguments(parser=None):
    """The tests' command line; skips (exit 77) where the browser is missing or in the
    sanitizer pass."""
    parser = parser or argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--shared", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--driver", default="/usr/bin/chromedriver")
    args = parser.parse_args()
    if os.environ.get("VELTRANE_SANITIZE"):
        skip("the page is tested once, in the Release pass")
    for path, package in [(args.chromium, "chromium"), (args.driver, "chromium-driver")]:
        if not os.access(path, os.X_OK):
            skip(f"{path} is missing (apt-get install {package})")
    if not os.path.isdir(args.shared):
        skip("../shared not found")
    return args


class Served:
    """A server started over a database (the command `command`, its port the fourth word),
    its address and its log."""

    def __init__(self, command, log_path):
        self.command = command
        self.log_path = log_path
        self.start(command, "w")

    def start(self, command, mode):
        self.log = open(self.log_path, mode)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"(http://127\.0\.0\.1:(\d+)/)$", line.strip())
        if not found:
            self.stop()
            raise RuntimeError(f"the server printed {line!r}")
        self.url, self.port = found.group(1), found.group(2)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        self.log.close()

    def start_again(self):
        """After stop(): the same server on the same port, its log going on."""
        self.start([*self.command[:3], self.port, *self.command[4:]], "a")

    def log_text(self):
        with open(self.log_path) as f:
            return f.read()


def chromium(args, profile, width=1280, height=1000):
    """Headless Chromium of the given window size, with its profile in the folder `profile`;
    downloads go to the folder profile + "-downloads"."""
    options = Options()
    for a in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", f"--window-size={width},{height}",
              "--user-data-dir=" + profile]:
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    downloads = profile + "-downloads"
    os.makedirs(downloads, exist_ok=True)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    options.binary_location = args.chromium
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})  # the page's console
    driver = webdriver.Chrome(service=Service(args.driver), options=options)
    driver.set_page_load_timeout(30)
    driver.downloads = downloads
    return driver


ARGS = None
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"


def veltrane(*args):
    return subprocess.run([ARGS.binary, *args], capture_output=True, text=True, check=True, timeout=60).stdout


class DrivesThePage:
    """The moves of a test case on the page in self.driver."""

    def shown_query(self):
        """The query whose answer the page shows."""
        return json.loads(self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-query") or "{}")

    def shown_placement(self):
        """The piece placement of the position whose answer the page shows (an older page,
        driven with --page, asks for it with "sub-fen")."""
        fen = self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-fen")
        return fen.split(" ")[0] if fen else self.shown_query().get("sub-fen", "")

    def wait_answer(self, placement, contains=""):
        """Waits until the page shows the server's answer for a position (and filter text)."""
        WebDriverWait(self.driver, 30).until(lambda d: self.shown_placement() == placement and
            contains in (d.find_element(By.TAG_NAME, "body").get_attribute("data-query") or ""))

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


class PageTest(DrivesThePage, unittest.TestCase):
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
        cls.server = Served(cls.served_command(), os.path.join(cls.work, "serve.log"))
        cls.url = cls.server.url
        cls.driver = chromium(ARGS, os.path.join(cls.work, "profile"))
        os.makedirs(ARGS.artefacts, exist_ok=True)

    @classmethod
    def served_command(cls):
        """The command that serves cls.db (a class may serve it otherwise)."""
        # The engine on one thread and a small hash: the machine is shared with other tests.
        served = [ARGS.binary, "serve", cls.db, "0", "--engine-threads", "1", "--engine-hash", "16",
                  *cls.SERVE_OPTIONS]
        if getattr(ARGS, "page", None):
            served += ["--page", ARGS.page]
        return served

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def tearDown(self):
        # What the server's Content-Security-Policy blocked: nothing the page needs.
        refused = [e["message"] for e in self.driver.get_log("browser") if "Content Security Policy" in e["message"]]
        self.assertEqual(refused, [])

    def screenshot(self, name):
        self.driver.save_screenshot(os.path.join(ARGS.artefacts, name + ".png"))


def run_page_tests():
    """Reads the command line (also --page and the names of single tests), skips
    where the shared Fischer games are missing, runs the test cases of the calling script."""
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", metavar="DIR", help="serve this page folder instead of the build's")
    parser.add_argument("tests", nargs="*", help="the tests to run (all when none is named)")
    ARGS = arguments(parser)
    if not os.path.isfile(os.path.join(ARGS.shared, "pgn", "pgnmentor_Fischer.pgn")):
        skip("../shared/pgn/pgnmentor_Fischer.pgn not found")
    result = unittest.main(module="__main__", argv=[sys.argv[0], *ARGS.tests], exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
