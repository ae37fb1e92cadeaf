# An HTTP server that demands authentication, for the authentication tests (standard library only).
# Prints its port, then serves until terminated. The user is "ada" with password "s3cret pass", the
# bearer token "tok-123". Paths:
#   /basic             Basic, realm "basic-realm"
#   /bearer            Bearer, realm "api"
#   /digest-md5        Digest MD5 with qop=auth and opaque
#   /digest-sha256     Digest SHA-256 with qop=auth
#   /digest-noqop      Digest MD5 without qop, with opaque
#   /choice            offers Basic and Digest (MD5, qop) in one header; only Digest is accepted
#   /always            answers 401 to everything (counts the attempts)
#   /count?path=P      the number of requests seen for path P
# The Digest check recomputes the response independently and checks uri, nc, cnonce and opaque.
import base64
import hashlib
import re
import http.server
import threading
import urllib.parse

USER, PASSWORD, TOKEN = "ada", "s3cret pass", "tok-123"
OPAQUE = "0paque-val"
lock = threading.Lock()
counts = {}
nonces = set()


def parse_digest(value):
    params = {}
    for name, quoted, plain in re.findall(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]*))', value[len("Digest "):]):
        params[name] = re.sub(r"\\(.)", r"\1", quoted) if quoted else plain
    return params


def h(algorithm, text):
    return hashlib.new("sha256" if algorithm == "SHA-256" else "md5", text.encode()).hexdigest()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def reply(self, status, body, headers=()):
        data = body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def digest_ok(self, auth, algorithm, qop, path, opaque=True):
        if not auth.startswith("Digest "):
            return False
        p = parse_digest(auth)
        if p.get("username") != USER or p.get("nonce") not in nonces or p.get("uri") != path:
            return False
        if (p.get("algorithm") or "MD5").upper() != algorithm.upper():
            return False
        ha1 = h(algorithm, "%s:%s:%s" % (USER, p.get("realm"), PASSWORD))
        ha2 = h(algorithm, "GET:%s" % path)
        if qop:
            if p.get("qop") != "auth" or p.get("nc") != "00000001" or len(p.get("cnonce", "")) != 16:
                return False
            expected = h(algorithm, ":".join([ha1, p["nonce"], p["nc"], p["cnonce"], "auth", ha2]))
        else:
            if "qop" in p or "cnonce" in p:
                return False
            expected = h(algorithm, ":".join([ha1, p["nonce"], ha2]))
        if p.get("opaque") != (OPAQUE if opaque else None):
            return False
        return p.get("response") == expected

    def digest_challenge(self, algorithm, qop, opaque=True):
        nonce = base64.b64encode(hashlib.sha256(str(len(nonces)).encode()).digest()).decode()
        with lock:
            nonces.add(nonce)
        value = 'Digest realm="digest, realm", nonce="%s", algorithm=%s' % (nonce, algorithm)
        if qop:
            value += ', qop="auth-int, auth"'
        if opaque:
            value += ', opaque="%s"' % OPAQUE
        return value

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        with lock:
            counts[path] = counts.get(path, 0) + 1
        auth = self.headers.get("Authorization", "")
        if path == "/count":
            target = urllib.parse.parse_qs(url.query)["path"][0]
            with lock:
                return self.reply(200, str(counts.get(target, 0)))
        if path == "/basic":
            good = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
            if auth == good:
                return self.reply(200, "hello " + USER)
            return self.reply(401, "who?", [("WWW-Authenticate", 'Basic realm="basic-realm"')])
        if path == "/bearer":
            if auth == "Bearer " + TOKEN:
                return self.reply(200, "hello token")
            return self.reply(401, "who?", [("WWW-Authenticate", 'Bearer realm="api"')])
        if path in ("/digest-md5", "/digest-sha256", "/digest-noqop"):
            algorithm = "SHA-256" if path == "/digest-sha256" else "MD5"
            qop = path != "/digest-noqop"
            if self.digest_ok(auth, algorithm, qop, self.path, path != "/digest-sha256"):
                return self.reply(200, "hello digest")
            return self.reply(401, "who?", [("WWW-Authenticate",
                                             self.digest_challenge(algorithm, qop, path != "/digest-sha256"))])
        if path == "/choice":
            if self.digest_ok(auth, "MD5", True, self.path):
                return self.reply(200, "hello choice")
            return self.reply(401, "who?", [("WWW-Authenticate",
                                             'Basic realm="digest, realm", ' + self.digest_challenge("MD5", True))])
        if path == "/always":
            return self.reply(401, "never", [("WWW-Authenticate", 'Basic realm="always"')])
        self.reply(404, "no such path")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
