#!/usr/bin/env python3
"""Recomputes the known answers of PacketProtectionTest.cpp with the cryptography package."""
import hmac
import hashlib
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ENC_KEY = bytes(range(0x00, 0x10))
INT_KEY = bytes(range(0x10, 0x20))
SALT = bytes.fromhex("a1b2c3d4")
AUTHOR = 0x01020304
PACKET_ID = 42
DATA = b"hello multicast!!"  # 17 bytes: the keystream's second block is used in part


def fold4(code):
    out = bytearray(4)
    for i, b in enumerate(code):
        out[i % 4] ^= b
    return bytes(out)


def mac(data):
    return fold4(hmac.new(INT_KEY, data, hashlib.sha1).digest())


def ctr(counter_block, data):
    # The first keystream block is AES(counter + 1).
    start = (int.from_bytes(counter_block, "big") + 1) % (1 << 128)
    enc = Cipher(algorithms.AES(ENC_KEY), modes.CTR(start.to_bytes(16, "big"))).encryptor()
    return enc.update(data) + enc.finalize()


def packet(spi, encrypt, integrity, slot=None):
    counter = struct.pack(">ii", AUTHOR, PACKET_ID) + SALT + bytes(4)
    payload = ctr(counter, DATA) if encrypt else DATA
    out = (SALT if encrypt else b"") + payload
    if integrity:
        head = (struct.pack(">i", slot) if slot is not None else b"")
        head += struct.pack(">BiiI", spi, AUTHOR, PACKET_ID, len(DATA))
        out += mac(head + (counter if encrypt else b"") + payload)
    return out.hex()


def epoch_tag(spi, author, channel, number, active):
    code = mac(struct.pack(">iii", author, channel, number) + b"".join(struct.pack(">i", i) for i in active))
    return (bytes([spi]) + code + bytes(3)).hex()


if __name__ == "__main__":
    print("aes+hmac spi 4:", packet(4, True, True))
    print("aes+hmac spi 4 slot 5:", packet(4, True, True, slot=5))
    print("hmac spi 3:", packet(3, False, True))
    print("aes spi 5:", packet(5, True, False))
    print("epoch spi 1 (7,12) #9 {3,5,8}:", epoch_tag(1, 7, 12, 9, [3, 5, 8]))
