#!/usr/bin/python3
"""Lists the C++ function bodies longer than a limit (default 80 lines).

usage: tools/list_long_functions.py [--limit N] FILE...
       git ls-files src include | grep -E '\\.(cpp|h)$' | xargs tools/list_long_functions.py

A rough scan by brace matching, with comments and literals blanked out: an
opening brace after a closing parenthesis (optionally followed by const,
override, noexcept or a trailing return type), outside another such body,
starts a function body. Lambdas inside a function count with it.
"""
import argparse
import re
import sys

HEAD = re.compile(r"\)\s*(?:const|override|noexcept|final|\s)*(?:->\s*[\w:<>,\s*&]+)?$")
CONTROL = re.compile(r"\b(?:if|for|while|switch|catch)\s*\(")


def blank_comments_and_literals(text):
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote:
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
        else:
            out.append(text[i])
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        i = j
    return "".join(out)


def long_functions(path, limit):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = blank_comments_and_literals(f.read())
    open_braces = []  # (line, starts a function body, head text)
    line = 1
    for i, ch in enumerate(text):
        if ch == "\n":
            line += 1
        elif ch == "{":
            before = text[max(0, i - 300):i].rstrip()
            last_line = before.split("\n")[-1]
            is_body = bool(HEAD.search(before)) and not CONTROL.search(last_line)
            inside_body = any(b[1] for b in open_braces)
            open_braces.append((line, is_body and not inside_body, last_line.strip()))
        elif ch == "}" and open_braces:
            start, is_body, head = open_braces.pop()
            length = line - start + 1
            if is_body and length > limit:
                yield start, length, head


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=int, default=80)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    found = 0
    for path in args.files:
        for start, length, head in long_functions(path, args.limit):
            print(f"{path}:{start}: {length} lines: {head[:100]}")
            found += 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
