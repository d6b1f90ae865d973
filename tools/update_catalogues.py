#!/usr/bin/env python3
"""Keeps the translation catalogues in step with the texts the program marks for translation.

Collects every text marked in src/ (tr("..."), Class::tr("..."), QT_TRANSLATE_NOOP("Ctx", "..."),
QCoreApplication::translate("Ctx", "...")) and compares them with the catalogues
src/persist/po/Telorin.<lang>.

  update_catalogues.py           adds an entry for every missing text (German: the text itself;
                                 other languages: an empty translation to be filled in) and
                                 lists what it added
  update_catalogues.py --check   changes nothing; fails listing every text without a usable
                                 entry (missing, empty, fuzzy, or with other %-directives)

Texts in the catalogues that the sources no longer mark are listed, not removed.
"""

import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LANGUAGES = ("de", "en", "zh")

_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "'": "'", "?": "?", "a": "\a",
            "b": "\b", "f": "\f", "v": "\v", "0": "\0"}


def _c_string(body):
    """The text of a C++ string literal's body; UTF-8 escapes are joined back into characters."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        n = body[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif n in "01234567" and re.match(r"[0-7]{1,3}", body[i + 1:]):
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out += _ESCAPES.get(n, n).encode("utf-8")
            i += 2
    return out.decode("utf-8")


_LITERAL = r'(?:u8)?"((?:[^"\\\n]|\\.)*)"'
_LITERALS = r'((?:\s*' + _LITERAL + r')+)'


def _join(literals):
    return "".join(_c_string(m.group(1)) for m in re.finditer(_LITERAL, literals))


_PATTERNS = [
    # QT_TRANSLATE_NOOP("Ctx", "text") and QCoreApplication::translate("Ctx", "text")
    # (the context may be a macro naming it: #define CTX "TInterfaceSheet")
    re.compile(r'(?:QT_TRANSLATE_NOOP|QCoreApplication::translate)\s*\(\s*"?(\w+)"?\s*,' + _LITERALS),
    # Class::tr("text")
    re.compile(r'\b(\w+)::tr\s*\(' + _LITERALS),
    # tr("text") inside a class or a unit's own tr helper
    re.compile(r'(?<![\w:.>])()tr\s*\(' + _LITERALS),
    # German source texts of the instrument catalogue, translated where they are shown
    re.compile(r'\.(?:MenuCaption|MenuButton|PageTitle)\s*=()' + _LITERALS),
    re.compile(r'\{()' + _LITERALS + r'\s*,\s*"Popup_'),
]
_DEFINITION = re.compile(r'^[\w:<>*&\s]*?\b(T\w+)::~?\w+\s*\(', re.M)
_CLASS = re.compile(r'^class\s+(T\w+)', re.M)


def _strip_comments(text):
    """Comments out, literals and line numbers kept."""
    out = []
    i = 0
    while i < len(text):
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = len(text) if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = len(text) if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text[i] == '"':
            m = re.match(r'"(?:[^"\\\n]|\\.)*"', text[i:])
            s = m.group(0) if m else '"'
            out.append(s)
            i += len(s)
        elif text[i] == "'":
            m = re.match(r"'(?:[^'\\\n]|\\.)*'", text[i:])
            s = m.group(0) if m else "'"
            out.append(s)
            i += len(s)
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def _context_at(text, pos, unit):
    """The class whose member function holds `pos`, else the unit's own context."""
    best = None
    for m in _DEFINITION.finditer(text, 0, pos):
        best = m.group(1)
    if best:
        return best
    for m in _CLASS.finditer(text, 0, pos):
        best = m.group(1)
    return best or unit


def extract(src):
    """msgid -> sorted list of contexts, for every marked text under `src`."""
    texts = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        text = _strip_comments(path.read_text(encoding="utf-8"))
        unit = path.stem
        macros = dict(re.findall(r'^#define\s+(\w+)\s+"(\w+)"', text, re.M))
        for pattern in _PATTERNS:
            for m in pattern.finditer(text):
                context = macros.get(m.group(1), m.group(1)) or (
                    "TMXClassInfo" if pattern in _PATTERNS[3:] else _context_at(text, m.start(), unit))
                msgid = _join(m.group(2))
                if msgid:
                    texts.setdefault(msgid, set()).add(context)
    return {k: sorted(v) for k, v in texts.items()}


# --- PO files -----------------------------------------------------------------------------

def _po_unquote(s):
    return _c_string(s[1:-1])


def _po_quote(text):
    body = text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")
    lines = body.split("\n")
    if len(lines) == 1:
        return '"' + body + '"'
    parts = [line + "\\n" for line in lines[:-1]] + ([lines[-1]] if lines[-1] else [])
    return '""\n' + "\n".join('"' + p + '"' for p in parts)


def read_po(path):
    """Entries as dicts (msgid, msgstr, fuzzy); the header entry is skipped."""
    entries = []
    cur = None
    field = None

    def flush():
        if cur is not None and "msgid" in cur and cur["msgid"] and not cur.get("obsolete"):
            entries.append(cur)

    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line:
            flush()
            cur, field = None, None
            continue
        if cur is None:
            cur = {"msgstr": "", "fuzzy": False}
        if line.startswith("#~"):
            cur["obsolete"] = True
        elif line.startswith("#,"):
            cur["fuzzy"] = cur["fuzzy"] or "fuzzy" in line
        elif line.startswith("#"):
            pass
        elif line.startswith('"'):
            cur[field] += _po_unquote(line)
        else:
            key, _, value = line.partition(" ")
            field = key
            cur[field] = _po_unquote(value)
    flush()
    return entries


_DIRECTIVE = re.compile(r"%(?:L?\d+|[sdn%])")


def directives(text):
    return sorted(_DIRECTIVE.findall(text))


def problems(entries, texts):
    """Texts without a usable entry: missing, empty, fuzzy, or other %-directives."""
    by_id = {}
    for e in entries:
        by_id.setdefault(e["msgid"], e)
    out = []
    for msgid in sorted(texts):
        e = by_id.get(msgid)
        if e is None:
            out.append(("missing", msgid))
        elif not e["msgstr"]:
            out.append(("untranslated", msgid))
        elif e["fuzzy"]:
            out.append(("fuzzy", msgid))
        elif directives(e["msgstr"]) != directives(msgid):
            out.append(("directives differ", msgid))
    return out


def append_entries(path, lang, texts, missing):
    if missing and not path.read_text(encoding="utf-8").endswith("\n"):
        with path.open("a", encoding="utf-8", newline="\n") as f:
            f.write("\n")
    with path.open("a", encoding="utf-8", newline="\n") as f:
        for msgid in missing:
            f.write("\n")
            for context in texts[msgid]:
                f.write("#: %s\n" % context)
            f.write("msgid %s\n" % _po_quote(msgid))
            f.write("msgstr %s\n" % _po_quote(msgid if lang == "de" else ""))


def header(lang):
    return ('msgid ""\nmsgstr ""\n"Project-Id-Version: Telorin\\n"\n"MIME-Version: 1.0\\n"\n'
            '"Content-Type: text/plain; charset=UTF-8\\n"\n"Content-Transfer-Encoding: 8bit\\n"\n'
            '"Language: %s\\n"\n' % lang)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="change nothing; fail on gaps")
    parser.add_argument("--src", type=pathlib.Path, default=ROOT / "src")
    parser.add_argument("--po", type=pathlib.Path, default=ROOT / "src" / "persist" / "po")
    args = parser.parse_args()

    texts = extract(args.src)
    failed = False
    for lang in LANGUAGES:
        path = args.po / ("Telorin." + lang)
        if not path.exists():
            if args.check:
                print("%s: no catalogue" % path)
                failed = True
                continue
            path.write_text(header(lang), encoding="utf-8")
        entries = read_po(path)
        gaps = problems(entries, texts)
        known = {e["msgid"] for e in entries}
        unused = sorted(known - set(texts))
        if args.check:
            for kind, msgid in gaps:
                print("%s: %s: %r" % (path.name, kind, msgid))
            failed = failed or bool(gaps)
        else:
            missing = [msgid for kind, msgid in gaps if kind == "missing"]
            append_entries(path, lang, texts, missing)
            for msgid in missing:
                print("%s: added %r" % (path.name, msgid))
            for kind, msgid in gaps:
                if kind != "missing":
                    print("%s: %s: %r" % (path.name, kind, msgid))
        for msgid in unused:
            print("%s: no longer marked in the sources: %r" % (path.name, msgid))
    print("%d marked texts" % len(texts))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
