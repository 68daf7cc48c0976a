"""What the stand-in servers' tests share: the bound of every wait and polling up to it."""

import time

WAIT = 5  # seconds: the bound of every wait


def wait_for(condition, seconds=WAIT):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return condition()
