# An independent computation of the system's SRP variant (SRP-6, k = 3, SHA-1, unpadded byte
# forms) for fixed inputs. Arguments: salt (hex), identity, password, a (hex), b (hex).
# Prints upper-case hex lines: v, A, B, u, S, M1, M2.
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


salt = bytes.fromhex(sys.argv[1])
identity = sys.argv[2].encode()
password = sys.argv[3].encode()
a = int(sys.argv[4], 16)
b = int(sys.argv[5], 16)

x = num(H(salt, identity, password))
v = pow(g, x, N)
A = pow(g, a, N)
B = (k * v + pow(g, b, N)) % N
u = num(H(raw(A), raw(B)))
S_client = pow((B - k * pow(g, x, N)) % N, a + u * x, N)
S_server = pow(A * pow(v, u, N) % N, b, N)
assert S_client == S_server
M1 = H(raw(A), raw(B), raw(S_client))
M2 = H(raw(A), M1, raw(S_client))
for value in (raw(v), raw(A), raw(B), raw(u), raw(S_client), M1, M2):
    print(value.hex().upper())
