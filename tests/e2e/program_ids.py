"""The program's numbers (control ids, menu commands, message numbers), read by name from its C++ sources.

    ids = scope("TAboutBox")     the enums and integer constants of class TAboutBox (or of a
                                 struct or namespace of that name) in a header under src/
    ids.kInfo                    3001; a name the header lacks raises ProgramIdError, naming it
    constant("tests/helper/watched_helper.cpp", "kHangCommand")   one constexpr of a file

The tests post these numbers to the program and look its controls up by them, so they must be
the program's own: copied numbers would go on passing against a program that changed them.
The headers are found by what they declare, not by their path, so that a window class may move
to another folder. Only what the headers hold is understood: enums (with implicit values),
`constexpr` integers, and expressions of literals, names of the same scope and a few Windows
constants (IDOK, WM_APP, ...). Anything else fails loudly rather than giving a wrong number.
"""

import ast
import glob
import os
import re

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# The Windows constants that the program's ids are built from (winuser.h).
WINDOWS = {"IDOK": 1, "IDCANCEL": 2, "IDABORT": 3, "IDRETRY": 4, "IDIGNORE": 5, "IDYES": 6, "IDNO": 7,
           "WM_USER": 0x0400, "WM_APP": 0x8000}


class ProgramIdError(LookupError):
    pass


def _strip(source):
    """The source without comments, and with string and character literals emptied, so that
    braces and semicolons in them do not count."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

    def replace(m):
        text = m.group(0)
        if text.startswith("//") or text.startswith("/*"):
            return "\n" * text.count("\n") or " "
        return text[0] + text[0]
    return pattern.sub(replace, source)


def _block_end(text, opening):
    """The index of the brace that closes the one at `opening`."""
    depth = 0
    for i in range(opening, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    raise ProgramIdError("unbalanced braces")


def _members(body):
    """{name: [expression text]} of the enumerators and constexpr integers at the top level of a
    class or namespace body; nested classes, function bodies and scoped enums (whose names are
    not the scope's) are left out."""
    members = {}

    def add(name, expression):
        members.setdefault(name, []).append(expression)

    statement_start = 0
    i = 0
    while i < len(body):
        char = body[i]
        if char == ";":
            found = re.search(r"\bconstexpr\b[^=;]*?\b(\w+)\s*(?:\[\s*\])?\s*=\s*(.+)$", body[statement_start:i], re.S)
            if found:
                add(found.group(1), found.group(2).strip())
            statement_start = i + 1
        elif char == "{":
            end = _block_end(body, i)
            head = body[statement_start:i]
            if re.search(r"\benum\b", head) and not re.search(r"\benum\s+(?:class|struct)\b", head):
                previous = None
                for item in body[i + 1:end].split(","):
                    item = item.strip()
                    if not item:
                        continue
                    name, _, value = item.partition("=")
                    name = name.strip()
                    add(name, value.strip() if value else (f"({previous}) + 1" if previous else "0"))
                    previous = name
            i = end
            statement_start = end + 1
        i += 1
    return members


_FILES = {}


def _file_text(path):
    if path not in _FILES:
        with open(path, encoding="utf-8") as f:
            _FILES[path] = _strip(f.read())
    return _FILES[path]


class Ids:
    """The numbers of one scope; read them as attributes."""

    def __init__(self, name, members, where):
        self._name, self._members, self._where = name, members, where

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        return self._value(name, ())

    def _value(self, name, seen):
        if name not in self._members:
            if name in WINDOWS:
                return WINDOWS[name]
            raise ProgramIdError(f"{self._name} has no {name} in {self._where} (it has: {', '.join(self._members)})")
        if name in seen:
            raise ProgramIdError(f"{self._name}::{name} is defined by itself")
        if len(self._members[name]) > 1:
            raise ProgramIdError(f"{self._name}::{name} is defined more than once in {self._where}")
        return self._evaluate(name, self._members[name][0], seen + (name,))

    def _evaluate(self, name, expression, seen):
        literal = re.sub(r"\b(0[xX][0-9a-fA-F]+|\d+)[uUlL]+\b", r"\1", expression)
        try:
            tree = ast.parse(literal, mode="eval")
        except SyntaxError:
            raise ProgramIdError(f"{self._name}::{name} = {expression} in {self._where} is not a number") from None
        operators = {ast.Add: lambda a, b: a + b, ast.Sub: lambda a, b: a - b, ast.Mult: lambda a, b: a * b,
                     ast.BitOr: lambda a, b: a | b, ast.LShift: lambda a, b: a << b}

        def value(node):
            if isinstance(node, ast.Constant) and type(node.value) is int:
                return node.value
            if isinstance(node, ast.Name):
                return self._value(node.id, seen)
            if isinstance(node, ast.BinOp) and type(node.op) in operators:
                return operators[type(node.op)](value(node.left), value(node.right))
            if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
                return -value(node.operand)
            raise ProgramIdError(f"{self._name}::{name} = {expression} in {self._where} is not a number")
        return value(tree.body)

    def __repr__(self):
        return f"Ids({self._name!r} in {self._where})"


_SCOPES = {}


def scope(name):
    """The numbers of the class, struct or namespace `name` among the program's headers."""
    if name not in _SCOPES:
        opening = re.compile(r"\b(?:(?:class|struct)\s+" + name + r"\b[^;{()]*|namespace\s+(?:\w+::)*" + name
                             + r"\s*)\{")
        members, where = {}, []
        for path in sorted(glob.glob(os.path.join(ROOT, "src", "**", "*.h"), recursive=True)):
            text = _file_text(path)
            for found in opening.finditer(text):
                start = found.end() - 1
                for member, expressions in _members(text[start + 1:_block_end(text, start)]).items():
                    members.setdefault(member, []).extend(expressions)
                where.append(os.path.relpath(path, ROOT))
        if not where:
            raise ProgramIdError(f"no class, struct or namespace {name} in the headers under {ROOT}/src")
        _SCOPES[name] = Ids(name, members, ", ".join(sorted(set(where))))
    return _SCOPES[name]


def constant(path, name):
    """A constexpr integer `name` of the file at `path` (relative to the repository)."""
    full = os.path.join(ROOT, path)
    found = re.search(r"\bconstexpr\b[^=;{}]*?\b" + name + r"\s*=\s*([^;]+);", _file_text(full))
    if not found:
        raise ProgramIdError(f"no constexpr {name} in {path}")
    return Ids(name, {name: [found.group(1).strip()]}, path)._value(name, ())
