#!/usr/bin/python3
"""A second start of the program as the web browser makes it when a page
redirects to the program's URL scheme: "movra <redirect>". It leaves the
redirect in $MOVRA_TEST_BROWSER_OUT for the test, which hands it to the
program's URL-scheme dispatch, and stays until the test has taken it (the
file is gone), so that its command line can be seen in the process list
meanwhile. Gives up after 60 s."""
import os
import sys
import time

out = os.environ["MOVRA_TEST_BROWSER_OUT"]
with open(out + ".part", "w") as f:
    f.write(sys.argv[1])
os.rename(out + ".part", out)
end = time.monotonic() + 60
while os.path.exists(out) and time.monotonic() < end:
    time.sleep(0.01)
