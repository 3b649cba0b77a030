#!/usr/bin/python3
"""The test's web browser: opens the page it is given (trusting the test
authority of SSL_CERT_FILE) and, as a browser does with a redirect to the
program's URL scheme, starts "movra" from PATH with the address the page
redirects to as its one argument, without waiting for it."""
import os
import ssl
import subprocess
import sys
import http.client
import urllib.parse

url = urllib.parse.urlsplit(sys.argv[1])
context = ssl.create_default_context(cafile=os.environ["SSL_CERT_FILE"])
connection = http.client.HTTPSConnection(url.hostname, url.port, context=context)
connection.request("GET", url.path + ("?" + url.query if url.query else ""))
location = connection.getresponse().getheader("Location", "")
subprocess.Popen(["movra", location], start_new_session=True)
