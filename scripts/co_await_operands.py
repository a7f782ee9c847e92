#!/usr/bin/env python3
"""Fails on a co_await whose operand builds a lambda or a braced object.

Such an object lives in the coroutine frame across the suspension, and g++ before 13 destroys
it twice: heap damage, not a compile error. The tree names the object in a local first and
awaits the local, or a call that takes it.

    scripts/co_await_operands.py [repository root]
"""
import pathlib
import re
import sys

FOLDERS = ("src", "tests", "bench")
LAMBDA = re.compile(r"(^|[(,=\s])\[[^\[\]]*\]\s*(\(|\{|mutable\b|->)")


def blank_comments_and_literals(text):
    """The text with comments and the insides of literals blanked, offsets and lines kept."""
    out = list(text)
    i, n = 0, len(text)

    def blank(start, end):
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            match = re.match(r'R"([^(\s]*)\(', text[i:])
            if not match:
                i += 1
                continue
            close = ")" + match.group(1) + '"'
            end = text.find(close, i)
            end = n if end < 0 else end + len(close)
            blank(i + 1, end - 1)
            i = end
        elif text[i] in "\"'":
            quote = text[i]
            # A digit separator (1'000) is no character literal.
            if quote == "'" and i > 0 and text[i - 1].isalnum():
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(out)


def operand(code, start):
    """The operand of the co_await ending at `start`: up to the end of its full expression."""
    depth = 0
    j = start
    while j < len(code):
        c = code[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                break
            depth -= 1
        elif c in ";,?" and depth == 0:
            break
        j += 1
    return code[start:j]


def findings(root):
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h") or "node_modules" in path.parts:
                continue
            code = blank_comments_and_literals(path.read_text(encoding="utf-8", errors="replace"))
            for match in re.finditer(r"\bco_await\b", code):
                if code[max(0, match.start() - 9):match.start()].rstrip().endswith("operator"):
                    continue
                text = operand(code, match.end())
                if LAMBDA.search(text):
                    what = "a lambda"
                elif "{" in text:
                    what = "a braced object"
                else:
                    continue
                line = code.count("\n", 0, match.start()) + 1
                yield f"{path.relative_to(root)}:{line}: co_await builds {what} in its operand: " \
                      f"name it in a local first"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(findings(root))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
