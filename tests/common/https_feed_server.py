#!/usr/bin/env python3
"""A small HTTPS server for update-feed tests.

Usage: https_feed_server.py ROOT CERT KEY

Serves ROOT/files/<path> for GET <path>. Beside a file, <path>.status holds
the status to answer with and <path>.location a Location header. A path
without a file answers 404. Every request path is appended to
ROOT/requests.log before the answer is sent. Prints the port on the first
line of standard output, and ends when its standard input closes (the test
that started it has gone).
"""
import http.server
import os
import ssl
import sys
import threading

root, cert, key = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        target = os.path.join(root, "files", self.path.split("?")[0].lstrip("/"))
        status = 200 if os.path.isfile(target) else 404
        if os.path.isfile(target + ".status"):
            with open(target + ".status") as f:
                status = int(f.read().strip())
        body = b""
        if os.path.isfile(target):
            with open(target, "rb") as f:
                body = f.read()
        self.send_response(status)
        if os.path.isfile(target + ".location"):
            with open(target + ".location") as f:
                self.send_header("Location", f.read().strip())
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)


def end_with_parent():
    sys.stdin.read()
    os._exit(0)


threading.Thread(target=end_with_parent, daemon=True).start()
server.serve_forever()
