"""Building blocks of tools/gen_examples.py: structure factors, file layouts and checks."""


class CheckFailed(Exception):
    """A generated example would be wrong."""


def check(condition, message):
    if not condition:
        raise CheckFailed(message)
