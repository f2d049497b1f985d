#!/usr/bin/env python3
"""Plants includes in a temporary copy of the tree and expects the layer
check to name each offending file and line. Usage: check_layers_test.py SOURCE_DIR"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else HERE.parent.parent)
FOLDERS = ["platform", "core", "description", "lang", "transfer", "install", "process", "ui",
           "app", "copier"]


def run_check(root):
    result = subprocess.run([sys.executable, str(HERE / "check_layers.py"), str(root)],
                            capture_output=True, text=True)
    return result.returncode, result.stdout


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.temp.name)
        for folder in FOLDERS:
            if (SOURCE / folder).is_dir():
                shutil.copytree(SOURCE / folder, self.root / folder)

    def tearDown(self):
        self.temp.cleanup()

    def plant(self, relative, include, system=False):
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        lines = path.read_text().splitlines() if path.exists() else ["// planted"]
        lines.insert(1, f"#include <{include}>" if system else f'#include "{include}"')
        path.write_text("\n".join(lines) + "\n")

    def test_the_tree_passes(self):
        code, out = run_check(self.root)
        self.assertEqual(code, 0, out)

    def assert_each_fails(self, cases, system=False):
        """Plants each include alone and expects the check to name it."""
        for relative, include in cases:
            with self.subTest(file=relative, include=include):
                self.setUp()
                self.plant(relative, include, system)
                code, out = run_check(self.root)
                self.assertEqual(code, 1, out)
                self.assertIn(f"{relative}:2:", out)
                self.tearDown()

    def test_planted_upward_includes_fail_with_file_and_line(self):
        self.assert_each_fails([
            ("platform/WorkerThread.cpp", "core/Messages.h"),
            ("core/Settings.cpp", "install/Install.h"),
            ("description/UpdateFile.cpp", "transfer/Internet.h"),
            ("lang/Language.cpp", "description/UpdateFile.h"),
            ("description/UpdateFile.cpp", "lang/Language.h"),
            ("transfer/Download.cpp", "process/UpdateProcess.h"),
            ("install/Install.cpp", "app/UpdaterApp.h"),
            ("copier/main.cpp", "platform/File.h"),
            ("app/UpdaterApp.cpp", "copier/Copier.h"),
        ])

    def test_system_headers_above_platform_fail_with_file_and_line(self):
        self.assert_each_fails([
            ("core/PathResolver.cpp", "unistd.h"),
            ("description/RestoreInfo.cpp", "sys/stat.h"),
            ("transfer/NetworkFileObject.h", "fcntl.h"),
            ("transfer/ConnectionCheck.cpp", "netinet/in.h"),
            ("install/Unzipper.cpp", "dirent.h"),
            ("app/main.cpp", "signal.h"),
        ], system=True)

    def test_file_access_above_platform_fails_with_file_and_line(self):
        self.assert_each_fails([
            ("install/InstallFiles.cpp", "filesystem"),
            ("core/Log.cpp", "fstream"),
        ], system=True)
        self.assert_each_line_fails([
            ("install/InstallFiles.cpp", "std::error_code ec; std::filesystem::remove(p, ec);"),
            ("ui/LogViewerDlg.cpp", "std::ifstream in(path);"),
            ("description/FileDigest.cpp", "FILE* f = std::fopen(path, \"rb\");"),
        ])

    def assert_each_line_fails(self, cases):
        """Plants each line alone and expects the check to name it."""
        for relative, code in cases:
            with self.subTest(file=relative, code=code):
                self.setUp()
                self.plant_line(relative, code)
                code_, out = run_check(self.root)
                self.assertEqual(code_, 1, out)
                self.assertIn(f"{relative}:2:", out)
                self.tearDown()

    def test_fetching_the_run_state_in_the_engine_fails(self):
        self.assert_each_line_fails([
            ("install/InstallFiles.cpp", "const CUpdateFile& m = CUpdateFile::Instance();"),
            ("transfer/CurlHandle.cpp", "int n = CSettings::Instance().LowSpeedBytes();"),
            ("process/Finish.cpp", "RunState run = RunState::Process();"),
            ("description/UpdateFile.cpp", "auto& s = CSettings::Instance();"),
        ])
        # Start-up and the windows hand it on.
        self.setUp()
        self.plant_line("app/UpdaterApp.cpp", "RunState run = RunState::Process();")
        self.plant_line("ui/RestoreDlg.cpp", "auto& s = CSettings::Instance();")
        code, out = run_check(self.root)
        self.assertEqual(code, 0, out)

    def plant_line(self, relative, text):
        path = self.root / relative
        lines = path.read_text().splitlines()
        lines.insert(1, text)
        path.write_text("\n".join(lines) + "\n")

    def test_system_headers_in_platform_and_the_copier_pass(self):
        self.plant("platform/File.cpp", "sys/stat.h", system=True)
        self.plant("copier/main.cpp", "unistd.h", system=True)
        self.plant("core/Log.cpp", "cstdio", system=True)
        self.plant("platform/File.cpp", "filesystem", system=True)
        self.plant_line("platform/File.cpp", "std::filesystem::path p;")
        code, out = run_check(self.root)
        self.assertEqual(code, 0, out)

    def test_same_and_lower_floors_pass(self):
        self.plant("lang/Language.cpp", "core/XmlDoc.h")
        self.plant("description/UpdateFile.cpp", "core/VersionOrder.h")
        self.plant("app/UpdaterApp.cpp", "platform/WorkerThread.h")
        code, out = run_check(self.root)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
