# A small HTTPS server for the certificate pin tests. Every GET is answered with "pinned ok" and an
# "X-Served" header counting the requests served so far, so a test can tell that a refused
# connection never delivered its request.
# Usage: pins_https_server.py CHAIN KEY (CHAIN: the server's certificate, then any intermediates).
# Prints its port, then serves until terminated.
import http.server
import ssl
import sys
import threading

served = 0
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global served
        with lock:
            served += 1
            count = served
        body = b"pinned ok"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Served", str(count))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
