# A WebSocket echo server for the WebSocket tests (standard library only).
# Prints its port, then serves until terminated. Text messages can ask for special answers:
#   "fragment3:<text>"   the text comes back split over three frames (text, continuation, continuation)
#   "big:<n>"            a text message of n bytes "x" in one frame
#   "ping-then:<text>"   a ping frame, then the text
#   "burst:<n>"          n text messages "m0", "m1", ...
#   "close:<code>:<r>"   a close frame with that code and reason
#   "close-empty"        a close frame without payload
# Anything else is echoed with its own type. A close frame from the client is answered with the same
# payload, then the connection ends. Paths: "/status200" answers the upgrade with 200; "/noproto" never
# picks a subprotocol (otherwise the first offered one is chosen). With two arguments (a certificate
# chain and its key) the server speaks TLS (wss).
import base64
import hashlib
import socket
import struct
import sys
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def read_frame(conn):
    b0, b1 = read_exact(conn, 2)
    fin = bool(b0 & 0x80)
    opcode = b0 & 0x0F
    masked = bool(b1 & 0x80)
    length = b1 & 0x7F
    if length == 126:
        length = struct.unpack("!H", read_exact(conn, 2))[0]
    elif length == 127:
        length = struct.unpack("!Q", read_exact(conn, 8))[0]
    mask = read_exact(conn, 4) if masked else b"\0\0\0\0"
    payload = bytearray(read_exact(conn, length))
    for i in range(length):
        payload[i] ^= mask[i % 4]
    return fin, opcode, bytes(payload)


def frame(opcode, payload, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack("!H", n)
    else:
        head += bytes([127]) + struct.pack("!Q", n)
    return head + payload


def answer(conn, opcode, payload):
    text = payload.decode("utf-8", "replace") if opcode == 1 else ""
    if opcode == 1 and text.startswith("fragment3:"):
        body = text[len("fragment3:"):].encode()
        a, b = len(body) // 3, 2 * len(body) // 3
        conn.sendall(frame(1, body[:a], False) + frame(0, body[a:b], False) + frame(0, body[b:]))
    elif opcode == 1 and text.startswith("big:"):
        conn.sendall(frame(1, b"x" * int(text[4:])))
    elif opcode == 1 and text.startswith("ping-then:"):
        conn.sendall(frame(9, b"are you there") + frame(1, text[len("ping-then:"):].encode()))
    elif opcode == 1 and text.startswith("burst:"):
        conn.sendall(b"".join(frame(1, ("m%d" % i).encode()) for i in range(int(text[6:]))))
    elif opcode == 1 and text.startswith("close:"):
        _, code, reason = text.split(":", 2)
        conn.sendall(frame(8, struct.pack("!H", int(code)) + reason.encode()))
    elif opcode == 1 and text == "close-empty":
        conn.sendall(frame(8, b""))
    else:
        conn.sendall(frame(opcode, payload))


def serve(conn):
    try:
        if tls is not None:
            conn = tls.wrap_socket(conn, server_side=True)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = conn.recv(4096)
            if not chunk:
                return
            head += chunk
        lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        path = lines[0].split(" ")[1]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        if path == "/status200":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
            return
        accept = base64.b64encode(hashlib.sha1(headers["sec-websocket-key"].encode() + GUID).digest())
        reply = (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n")
        offered = headers.get("sec-websocket-protocol")
        if offered and path != "/noproto":
            reply += b"Sec-WebSocket-Protocol: " + offered.split(",")[0].strip().encode() + b"\r\n"
        conn.sendall(reply + b"\r\n")
        message, message_opcode = b"", 0
        while True:
            fin, opcode, payload = read_frame(conn)
            if opcode == 8:
                conn.sendall(frame(8, payload))
                return
            if opcode == 9:
                conn.sendall(frame(10, payload))
                continue
            if opcode == 10:
                continue
            if opcode != 0:
                message_opcode = opcode
            message += payload
            if fin:
                answer(conn, message_opcode, message)
                message = b""
    except (ConnectionError, OSError, ValueError):
        pass
    finally:
        conn.close()


tls = None
if len(sys.argv) == 3:
    import ssl
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(sys.argv[1], sys.argv[2])

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
