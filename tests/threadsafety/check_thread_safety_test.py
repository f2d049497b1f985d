#!/usr/bin/env python3
"""Compiles planted units with clang's lock analysis (-Wthread-safety -Werror,
as scripts/build.sh threadsafety does) and expects it to refuse every access
to a guarded field made without its lock, and to pass the same accesses with
the lock held. Exits 77 (skipped) when clang++ is missing.
Usage: check_thread_safety_test.py SOURCE_DIR"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else HERE.parent.parent)
CLANG = shutil.which("clang++")
SKIPPED = 77

# A class shaped as the product's are: a Mutex, a CondVar and a field it
# guards. Each case is a method of its own, one line long, so that one
# compilation checks them all and each diagnostic names its case's line.
UNIT_HEAD = """#include "platform/CondVar.h"
#include "platform/Mutex.h"
#include "platform/MutexLock.h"

namespace kivora {
class Counter {
  private:
    void Bump() REQUIRES(mutex_) { ++value_; }

    Mutex mutex_;
    CondVar changed_;
    int value_ GUARDED_BY(mutex_) = 0;

  public:
"""
UNIT_TAIL = "};\n}  // namespace kivora\n"

# Without the lock, or after letting go of it: refused with this message.
REFUSED = [
    ("return value_;", "reading variable 'value_' requires holding mutex 'mutex_'"),
    ("value_ = 1; return 0;", "writing variable 'value_' requires holding mutex 'mutex_'"),
    ("MutexLock lock(mutex_); lock.Unlock(); return value_;",
     "reading variable 'value_' requires holding mutex 'mutex_'"),
    ("Bump(); return 0;", "calling function 'Bump' requires holding mutex 'mutex_'"),
    ("changed_.Wait(mutex_); return 0;", "calling function 'Wait' requires holding mutex 'mutex_'"),
]
# The same accesses with the lock held: they pass.
PASSING = [
    "MutexLock lock(mutex_); return value_;",
    "MutexLock lock(mutex_); value_ = 1; return 0;",
    "MutexLock lock(mutex_); Bump(); lock.Unlock(); lock.Lock(); return value_;",
    "MutexLock lock(mutex_); while (value_ == 0) { changed_.Wait(mutex_); } return value_;",
]


def compile_unit(path):
    result = subprocess.run([CLANG, "-std=c++20", "-fsyntax-only", "-Wthread-safety", "-Werror",
                             "-I", str(SOURCE), str(path)], capture_output=True, text=True)
    return result.returncode, result.stderr


class ThreadSafetyCheckTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.temp.name)

    def tearDown(self):
        self.temp.cleanup()

    def plant(self, bodies):
        """Writes one method per body; returns the unit and each body's line."""
        lines = UNIT_HEAD.splitlines()
        numbers = []
        for i, body in enumerate(bodies):
            lines.append(f"    int Case{i}() {{ {body} }}")
            numbers.append(len(lines))
        path = self.root / "planted.cpp"
        path.write_text("\n".join(lines) + "\n" + UNIT_TAIL)
        return path, numbers

    def test_access_without_the_lock_is_refused(self):
        path, numbers = self.plant([body for body, _ in REFUSED])
        code, err = compile_unit(path)
        self.assertNotEqual(code, 0, err)
        for (body, message), line in zip(REFUSED, numbers):
            with self.subTest(body=body):
                self.assertRegex(err, re.escape(f"planted.cpp:{line}:") + r"\d+: error: " +
                                 re.escape(message))

    def test_access_with_the_lock_passes(self):
        path, _ = self.plant(PASSING)
        code, err = compile_unit(path)
        self.assertEqual(code, 0, err)

    def test_product_fields_are_checked(self):
        """A real source of a threaded floor with the first lock it takes
        removed is refused, naming the field that lock guards."""
        lock_line = "MutexLock lock(mutex_);"
        for relative, message in [
            ("core/RunInfo.cpp", "reading variable 'settingsFile_' requires holding mutex"),
            ("platform/WorkerThread.cpp", "writing variable 'accepting_' requires holding mutex"),
        ]:
            with self.subTest(file=relative):
                text = (SOURCE / relative).read_text()
                self.assertIn(lock_line, text)
                path = self.root / pathlib.Path(relative).name
                path.write_text(text.replace(lock_line, "", 1))
                code, err = compile_unit(path)
                self.assertNotEqual(code, 0, "compiled with a lock removed: " + relative)
                self.assertIn(message, err)


if __name__ == "__main__":
    if CLANG is None:
        print("clang++ is not installed: the lock analysis is not checked")
        sys.exit(SKIPPED)
    unittest.main()
