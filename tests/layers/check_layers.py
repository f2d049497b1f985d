#!/usr/bin/env python3
"""Fails when product code includes a header of a higher floor, or when a
floor above platform includes an operating-system header.

Floors, lowest first: platform, core, description and lang, transfer,
install, process, ui, app. description and lang share a floor but neither
includes the other: the language table reads its files with core's XML
engine, and the update model holds no display text (its callers ask the
language table). The copier stands alone: it includes none of the floors and
none of them includes it. Only platform/ (and the stand-alone copier) may
include the POSIX headers (unistd.h, fcntl.h, sys/...) or reach files through
the standard library (<filesystem>, <fstream>, std::filesystem, fopen):
every other floor reaches the system and its files through platform/.
The engine's floors (description, transfer, install, process) take the
run's settings and update model from the run state they are handed, never
from the process-wide instances (CSettings::Instance, CUpdateFile::Instance,
RunState::Process); RunState.cpp, which defines the last, is the one
exception.
Usage: check_layers.py SOURCE_DIR
"""
import pathlib
import re
import sys

FLOORS = {
    "platform": 0,
    "core": 1,
    "description": 2,
    "lang": 2,
    "transfer": 3,
    "install": 4,
    "process": 5,
    "ui": 6,
    "app": 7,
}
# Floors that share a level but may not include each other.
SEPARATE = {("description", "lang"), ("lang", "description")}
STANDALONE = "copier"
SOURCE_SUFFIXES = {".h", ".cpp", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z_]+)/[^"]+"')
SYSTEM_INCLUDE = re.compile(
    r"^\s*#\s*include\s+<((?:unistd|fcntl|dlfcn|spawn|signal|dirent|pwd|grp|netdb|poll"
    r"|termios)\.h|(?:sys|netinet|arpa)/[^>]+)>")
# File access that bypasses platform/File: the standard library's file
# system, streams on files and C's FILE functions that open by name.
FILE_ACCESS = re.compile(
    r"^\s*#\s*include\s+<(filesystem|fstream)>"
    r"|\bstd::filesystem\b|\bstd::[io]?fstream\b|\b(?:std::)?f(?:re)?open\s*\(")

# The engine's floors are handed the run's state; they never fetch it.
ENGINE = {"description", "transfer", "install", "process"}
RUN_STATE_FETCH = re.compile(r"\b(?:CSettings::Instance|CUpdateFile::Instance|RunState::Process)\s*\(")
# A singleton's own definition ("CSettings& CSettings::Instance() {").
DEFINITION = re.compile(r"^[A-Za-z_][\w:<>&* ]*\s[\w:]+::Instance\(\)\s*\{")
RUN_STATE_SOURCE = pathlib.PurePath("description/RunState.cpp")


def problems(root):
    """Yields one text per offending include: file, line and both floors."""
    root = pathlib.Path(root)
    for folder in sorted(list(FLOORS) + [STANDALONE]):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                system = SYSTEM_INCLUDE.match(line)
                if system and folder in FLOORS and folder != "platform":
                    yield (f"{path.relative_to(root)}:{number}: {folder}/ includes <{system.group(1)}>;"
                           " only platform/ may call the system")
                files = FILE_ACCESS.search(line)
                if files and folder in FLOORS and folder != "platform":
                    yield (f"{path.relative_to(root)}:{number}: {folder}/ reaches files through"
                           f" {files.group(0).strip()}; only platform/ may")
                relative = path.relative_to(root)
                if (folder in ENGINE and RUN_STATE_FETCH.search(line) and
                        not DEFINITION.match(line) and relative != RUN_STATE_SOURCE):
                    yield (f"{relative}:{number}: {folder}/ fetches the run's state from a"
                           " process-wide instance; take it from the RunState it is handed")
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                where = f"{path.relative_to(root)}:{number}"
                if folder == STANDALONE and target in FLOORS:
                    yield f"{where}: the copier stands alone but includes {target}/"
                elif folder != STANDALONE and target == STANDALONE:
                    yield f"{where}: {folder}/ includes the stand-alone copier/"
                elif folder in FLOORS and target in FLOORS and FLOORS[target] > FLOORS[folder]:
                    yield f"{where}: {folder}/ includes {target}/, a higher floor"
                elif (folder, target) in SEPARATE:
                    yield f"{where}: {folder}/ includes {target}/; the two stay apart"


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = list(problems(argv[1]))
    for text in found:
        print(text)
    if found:
        print(f"{len(found)} offending line(s)")
        return 1
    print("layers: every include points to the same or a lower floor")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
