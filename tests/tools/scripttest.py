"""What the Python test scripts of this folder share: failing with a
message, and waiting for an event with a bound that only catches hangs."""

import time

WAIT = 600  # seconds; bounds that only catch hangs on a loaded machine


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, predicate, limit=WAIT):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("no %s within %d s" % (what, limit))
