# A minimal SSL 3.0 server written from RFC 6101 with Python's standard
# library only (RC4 and the RSA private operation written out), for one
# connection: RSA key exchange, RC4_128_SHA or RC4_128_MD5, then it answers
# one application record with "SSL3 OK: " and the request's first line and
# sends close_notify. Usage: ssl3_server.py PORTFILE CERT.pem KEY.pem SUITE(4|5)
import hashlib, os, re, socket, subprocess, sys

port_file, cert_pem, key_pem, suite = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
cert_der = subprocess.run(['openssl', 'x509', '-in', cert_pem, '-outform', 'DER'], capture_output=True,
                          check=True).stdout
text = subprocess.run(['openssl', 'rsa', '-in', key_pem, '-noout', '-text'], capture_output=True, text=True,
                      check=True).stdout
def number(label):
    m = re.search(r'^' + label + r':\s*\n((?:\s+[0-9a-f:]+\n)+)', text, re.M)
    return int(re.sub(r'[^0-9a-f]', '', m.group(1)), 16)
n, d = number('modulus'), number('privateExponent')
hname, mac_len = ('sha1', 20) if suite == 5 else ('md5', 16)
npad = 40 if hname == 'sha1' else 48

class RC4:
    def __init__(self, key):
        self.S, j = list(range(256)), 0
        for i in range(256):
            j = (j + self.S[i] + key[i % len(key)]) % 256
            self.S[i], self.S[j] = self.S[j], self.S[i]
        self.i = self.j = 0
    def crypt(self, data):
        S, out = self.S, bytearray()
        for c in data:
            self.i = (self.i + 1) % 256
            self.j = (self.j + S[self.i]) % 256
            S[self.i], S[self.j] = S[self.j], S[self.i]
            out.append(c ^ S[(S[self.i] + S[self.j]) % 256])
        return bytes(out)

def mac(secret, seq, ctype, data):
    h = lambda b: hashlib.new(hname, b).digest()
    return h(secret + b'\x5c' * npad + h(secret + b'\x36' * npad + seq.to_bytes(8, 'big') + bytes([ctype]) +
                                        len(data).to_bytes(2, 'big') + data))

def derive(secret, r1, r2, blocks):
    return b''.join(hashlib.md5(secret + hashlib.sha1(bytes([64 + i]) * i + secret + r1 + r2).digest()).digest()
                    for i in range(1, blocks + 1))

def finished(msgs, sender, ms):
    return (hashlib.md5(ms + b'\x5c' * 48 + hashlib.md5(msgs + sender + ms + b'\x36' * 48).digest()).digest() +
            hashlib.sha1(ms + b'\x5c' * 40 + hashlib.sha1(msgs + sender + ms + b'\x36' * 40).digest()).digest())

srv = socket.socket()
srv.bind(('127.0.0.1', 0))
srv.listen(1)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(srv.getsockname()[1]))
os.rename(port_file + '.tmp', port_file)
conn, _ = srv.accept()
conn.settimeout(10)

def recv_exact(k):
    b = b''
    while len(b) < k:
        c = conn.recv(k - len(b))
        if not c:
            raise SystemExit('peer closed')
        b += c
    return b

state = {'rd': None, 'wr': None, 'rseq': 0, 'wseq': 0}
def read_record():
    h = recv_exact(5)
    assert h[1:3] == b'\x03\x00', 'client record version %r' % h[1:3]
    frag = recv_exact(int.from_bytes(h[3:5], 'big'))
    if state['rd']:
        cipher, secret = state['rd']
        clear = cipher.crypt(frag)
        data, m = clear[:-mac_len], clear[-mac_len:]
        assert m == mac(secret, state['rseq'], h[0], data), 'bad MAC from client'
        state['rseq'] += 1
        frag = data
    return h[0], frag

def send_record(ctype, data):
    if state['wr']:
        cipher, secret = state['wr']
        data = cipher.crypt(data + mac(secret, state['wseq'], ctype, data))
        state['wseq'] += 1
    conn.sendall(bytes([ctype, 3, 0]) + len(data).to_bytes(2, 'big') + data)

def hs(t, body):
    return bytes([t]) + len(body).to_bytes(3, 'big') + body

ctype, client_hello = read_record()
assert ctype == 22 and client_hello[0] == 1 and client_hello[4:6] == b'\x03\x00', 'not an SSL 3.0 ClientHello'
cr = client_hello[6:38]
sid_len = client_hello[38]
suites = client_hello[41 + sid_len:41 + sid_len + int.from_bytes(client_hello[39 + sid_len:41 + sid_len], 'big')]
assert bytes([0, suite]) in [suites[i:i + 2] for i in range(0, len(suites), 2)], 'suite not offered'
sr = os.urandom(32)
server_hello = hs(2, b'\x03\x00' + sr + b'\x00' + bytes([0, suite]) + b'\x00' + b'\x00\x05\xff\x01\x00\x01\x00')
certificate = hs(11, (len(cert_der) + 3).to_bytes(3, 'big') + len(cert_der).to_bytes(3, 'big') + cert_der)
done = hs(14, b'')
send_record(22, server_hello + certificate + done)
transcript = client_hello + server_hello + certificate + done

ctype, cke = read_record()
assert ctype == 22 and cke[0] == 16, 'expected ClientKeyExchange'
enc = cke[4:]
assert len(enc) == (n.bit_length() + 7) // 8, 'SSL 3.0 ClientKeyExchange carries no length prefix'
em = pow(int.from_bytes(enc, 'big'), d, n).to_bytes(len(enc), 'big')
assert em[:2] == b'\x00\x02'
pre = em[em.index(b'\x00', 2) + 1:]
assert len(pre) == 48 and pre[:2] == b'\x03\x00', 'pre-master secret must start with the offered version'
transcript += cke
ms = derive(pre, cr, sr, 3)
kb = derive(ms, sr, cr, 16)
cmac, smac = kb[:mac_len], kb[mac_len:2 * mac_len]
ckey, skey = kb[2 * mac_len:2 * mac_len + 16], kb[2 * mac_len + 16:2 * mac_len + 32]

ctype, ccs = read_record()
assert ctype == 20 and ccs == b'\x01'
state['rd'] = (RC4(ckey), cmac)
ctype, fin = read_record()
assert ctype == 22 and fin[0] == 20 and fin[4:] == finished(transcript, b'CLNT', ms), 'client Finished is wrong'
transcript += fin
send_record(20, b'\x01')
state['wr'] = (RC4(skey), smac)
send_record(22, hs(20, finished(transcript, b'SRVR', ms)))

ctype, request = read_record()
assert ctype == 23
send_record(23, b'SSL3 OK: ' + request.split(b'\r\n')[0])
send_record(21, b'\x01\x00')
conn.close()
print('done')
