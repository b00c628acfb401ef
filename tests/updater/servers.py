"""Local update servers for the updater's tests, on 127.0.0.1 only.

  servers.py ftp ROOT USER [--endless NAME] [--drip NAME]
        FTP (active mode allowed), password from $FTP_PASSWORD. Folder and file names are
        read as GBK, as on a server that keeps its names in GBK (they are stored as UTF-8 on
        disk). A file named NAME is served as zeros without end (--endless) or 16 bytes every
        half second (--drip) in place of its contents.
  servers.py http ROOT [--cut] [--delay SECONDS] [--endless] [--drip] [--only NAME]
        HTTP; --cut sends the full Content-Length but closes after half the body;
        --delay sleeps between 64 KiB chunks so a download takes a while; --endless sends
        zeros without end and without a length, --drip 16 bytes every half second. With
        --only, these apply to the file NAME alone; others are served as they are.

Each prints the port it listens on as its first line, then serves until its standard input
closes (the test that started it ended, even by a crash) or it is killed.
"""
import os
import sys
import threading
import time


def end_with_parent():
    """Exits as soon as standard input reaches its end: the pipe closes with the test process."""
    def watch():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            os._exit(0)
    threading.Thread(target=watch, daemon=True).start()


class Endless:
    """A file that never ends."""

    def __init__(self, name, drip):
        self.name = name
        self.closed = False
        self.drip = drip

    def read(self, size=-1):
        if self.drip:
            time.sleep(0.5)
            return b"x" * 16
        return bytes(65536)

    def seek(self, *args):
        return 0

    def close(self):
        self.closed = True


def option(args, flag):
    return args[args.index(flag) + 1] if flag in args else None


def serve_ftp(root, user, args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import ThreadedFTPServer
    import logging
    logging.basicConfig(level=logging.WARNING)
    endless, drip = option(args, "--endless"), option(args, "--drip")

    class FS(AbstractedFS):
        def open(self, filename, mode):
            base = os.path.basename(filename)
            if base in (endless, drip):
                return Endless(filename, base == drip)
            return super().open(filename, mode)


    class Handler(FTPHandler):
        abstracted_fs = FS

        def decode(self, bytes):
            return bytes.decode("gbk", self.unicode_errors)

        def ftp_SIZE(self, path):
            if os.path.basename(path) in (endless, drip):
                self.respond("502 Size unknown.")  # no size for the client to stop at
                return
            return super().ftp_SIZE(path)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, os.environ["FTP_PASSWORD"], root, perm="elr")
    Handler.authorizer = authorizer
    server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


def serve_http(root, cut, delay, endless, drip, only):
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
            special = only is None or os.path.basename(path) == only
            if special and (endless or drip):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.end_headers()
                source = Endless(path, drip)
                try:
                    while True:
                        self.wfile.write(source.read())
                        self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    return
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            send = body[: len(body) // 2] if cut and special else body
            chunk = 64 * 1024
            for i in range(0, len(send), chunk):
                self.wfile.write(send[i:i + chunk])
                self.wfile.flush()
                if delay and special:
                    time.sleep(delay)
            if cut and special:
                self.close_connection = True

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def main():
    end_with_parent()
    kind, root = sys.argv[1], sys.argv[2]
    if kind == "ftp":
        serve_ftp(root, sys.argv[3], sys.argv[4:])
    else:
        args = sys.argv[3:]
        delay = float(option(args, "--delay") or 0)
        serve_http(root, "--cut" in args, delay, "--endless" in args, "--drip" in args,
                   option(args, "--only"))


if __name__ == "__main__":
    main()
