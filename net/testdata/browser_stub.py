#!/usr/bin/python3
"""The test's web browser: opens the page it is given (trusting the test
authority of SSL_CERT_FILE), and writes where the page redirects to into
$MOVRA_TEST_BROWSER_OUT, for the test to hand to the program."""
import os
import ssl
import sys
import http.client
import urllib.parse

url = urllib.parse.urlsplit(sys.argv[1])
context = ssl.create_default_context(cafile=os.environ["SSL_CERT_FILE"])
connection = http.client.HTTPSConnection(url.hostname, url.port, context=context)
connection.request("GET", url.path + ("?" + url.query if url.query else ""))
location = connection.getresponse().getheader("Location", "")
out = os.environ["MOVRA_TEST_BROWSER_OUT"]
with open(out + ".part", "w") as f:
    f.write(location)
os.rename(out + ".part", out)
