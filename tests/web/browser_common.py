"""What the browser tests of the page share: the skip rule, the command line, the server
started over a database, and headless Chromium through Selenium."""
import argparse
import os
import re
import subprocess
import sys

SKIP = 77


def skip(reason):
    # The line the test report reads: the test's name with "Skipped", then the reason.
    print(f"tests/web: Skipped\n{reason}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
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
    """A server started over a database (the command `command`), its address and its log."""

    def __init__(self, command, log_path):
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"(http://127\.0\.0\.1:\d+/)$", line.strip())
        if not found:
            self.stop()
            raise RuntimeError(f"the server printed {line!r}")
        self.url = found.group(1)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        self.log.close()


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
    driver = webdriver.Chrome(service=Service(args.driver), options=options)
    driver.set_page_load_timeout(30)
    driver.downloads = downloads
    return driver
