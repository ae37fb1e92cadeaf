# An HTTP server for the cookie tests (standard library only). Prints its port, then serves until
# terminated. Every answer's body is the request's Cookie header ("(none)" without one); each "c" query
# parameter becomes one Set-Cookie header. "/hop" answers 302 to "/landed" (with its Set-Cookie headers).
import http.server
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        body = self.headers.get("Cookie", "(none)").encode()
        self.send_response(302 if url.path == "/hop" else 200)
        for value in urllib.parse.parse_qs(url.query).get("c", []):
            self.send_header("Set-Cookie", value)
        if url.path == "/hop":
            self.send_header("Location", "/landed")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
