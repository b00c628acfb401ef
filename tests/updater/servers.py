"""Local update servers for the updater's tests, on 127.0.0.1 only.

  servers.py ftp ROOT USER        FTP (active mode allowed), password from $FTP_PASSWORD
  servers.py http ROOT [--cut] [--delay SECONDS]
        HTTP; --cut sends the full Content-Length but closes after half the body;
        --delay sleeps between 64 KiB chunks so a download takes a while.

Each prints the port it listens on as its first line, then serves until killed.
"""
import os
import sys
import time


def serve_ftp(root, user):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, os.environ["FTP_PASSWORD"], root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever()


def serve_http(root, cut, delay):
    import http.server
    import socketserver
    import urllib.parse

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            rel = urllib.parse.unquote(self.path.split("?", 1)[0]).lstrip("/")
            path = os.path.realpath(os.path.join(root, rel))
            if not path.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            send = body[: len(body) // 2] if cut else body
            chunk = 64 * 1024
            for i in range(0, len(send), chunk):
                self.wfile.write(send[i:i + chunk])
                self.wfile.flush()
                if delay:
                    time.sleep(delay)
            if cut:
                self.close_connection = True

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def main():
    kind, root = sys.argv[1], sys.argv[2]
    if kind == "ftp":
        serve_ftp(root, sys.argv[3])
    else:
        args = sys.argv[3:]
        delay = float(args[args.index("--delay") + 1]) if "--delay" in args else 0.0
        serve_http(root, "--cut" in args, delay)


if __name__ == "__main__":
    main()
