# An independent computation of one authentication between participants: the SRP numbers
# (SRP-6, k = 3, SHA-1, unpadded byte forms; the participants' identity takes no part in x) and
# the two conversation keys: X9.63 KDF over SHA-1 of MGF1-SHA1(S, 16) with the key's label.
# Arguments: salt (hex), password, a (hex), b (hex).
# Prints upper-case hex lines: A, B, S, M1, M2, encrypt key, integrity key.
import hashlib
import sys

N = int(
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE"
    "48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AF"
    "D5138FE8376435B9FC61D2FC0EB06E3", 16)
g = 2
k = 3


def raw(n):
    return n.to_bytes(max(1, (n.bit_length() + 7) // 8), "big")


def H(*parts):
    return hashlib.sha1(b"".join(parts)).digest()


def num(d):
    return int.from_bytes(d, "big")


def mgf1(seed, length):
    out = b""
    counter = 0
    while len(out) < length:
        out += H(seed, counter.to_bytes(4, "big"))
        counter += 1
    return out[:length]


def x963(z, info, length):
    out = b""
    counter = 1
    while len(out) < length:
        out += H(z, counter.to_bytes(4, "big"), info)
        counter += 1
    return out[:length]


salt = bytes.fromhex(sys.argv[1])
password = sys.argv[2].encode()
a = int(sys.argv[3], 16)
b = int(sys.argv[4], 16)

x = num(H(salt, password))
v = pow(g, x, N)
A = pow(g, a, N)
B = (k * v + pow(g, b, N)) % N
u = num(H(raw(A), raw(B)))
S = pow((B - k * pow(g, x, N)) % N, a + u * x, N)
assert S == pow(A * pow(v, u, N) % N, b, N)
M1 = H(raw(A), raw(B), raw(S))
M2 = H(raw(A), M1, raw(S))
material = mgf1(raw(S), 16)
for value in (raw(A), raw(B), raw(S), M1, M2, x963(material, b"Encrypt Key", 16), x963(material, b"Integrity Key", 16)):
    print(value.hex().upper())
