#!/usr/bin/env python3
"""Runs check_layers.py on small trees planted in a temporary folder."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# A tree that keeps every rule: each kind of include that is allowed, once.
CLEAN = {
    "src/pal/wait/PalWait.h": "#pragma once\n#include <cstdint>\n",
    "src/pal/wait/PalWaitInternal.h": "#pragma once\n#include <unistd.h>\n",
    "src/pal/wait/PalWait.cpp": '#include <sys/syscall.h>\n#include "pal/wait/PalWaitInternal.h"\n',
    "src/pal/tests/wait/PalWaitTest.cpp": '#include <gtest/gtest.h>\n#include "pal/wait/PalWaitInternal.h"\n'
                                          '#include "testsupport/TvqEventually.h"\n',
    "src/runtime/core/ZTString.h": '#pragma once\n#include <string>\n#include "pal/wait/PalWait.h"\n',
    "src/runtime/crash/ZTCrashDump.cpp": "#include <zlib.h>\n#include <stdlib.h>\n",
    "src/runtime/tests/core/ZTStringTest.cpp": '#include "runtime/core/ZTString.h"\n#include "testsupport/TvqShell.h"\n'
                                               "// #include <unistd.h> in a comment\n",
    "src/crypto/ZTHash.cpp": '#include <openssl/evp.h>\n#include "runtime/core/ZTString.h"\n',
    "src/testsupport/TvqChild.cpp": '#include <vector>\n#include "pal/wait/PalWait.h"\n',
    "src/testsupport/TvqEventually.h": "#pragma once\n#include <functional>\n",
    "src/testsupport/TvqShell.h": "#pragma once\n#include <string>\n",
    "apps/tvq_demo.cpp": '#include "crypto/ZTHash.h"\n',
    "src/session/base/SessionIds.h": '#pragma once\n#include "runtime/core/ZTString.h"\n',
    "src/session/mcast/EPSession.h": '#pragma once\n#include "session/base/SessionIds.h"\n',
    "src/session/mcapi/MSession.cpp": '#include "session/mcast/EPSession.h"\n#include "session/base/SessionIds.h"\n',
    "src/session/tests/base/RecordBytes.h": '#pragma once\n#include "session/base/SessionIds.h"\n',
    "src/session/tests/mcast/EPSessionTest.cpp": '#include "session/mcast/EPSession.h"\n'
                                                 '#include "session/tests/base/RecordBytes.h"\n',
}


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def check(files):
    with tempfile.TemporaryDirectory() as root:
        plant(root, files)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = check(CLEAN)
        self.assertEqual(out, "")
        self.assertEqual(code, 0)

    def test_each_violation_is_named_with_file_and_line(self):
        tree = dict(CLEAN)
        tree["src/runtime/core/ZTLog.cpp"] = '#include <string>\n#include "crypto/ZTHash.h"\n'
        tree["src/runtime/threads/ZTThread.cpp"] = "#include <vector>\n\n#include <pthread.h>\n"
        tree["src/runtime/sync/ZTSync.cpp"] = '#include "pal/wait/PalWaitInternal.h"\n'
        code, out = check(tree)
        self.assertEqual(code, 1)
        lines = out.splitlines()
        self.assertIn("src/runtime/core/ZTLog.cpp:2: runtime includes crypto/ZTHash.h of the later module crypto",
                      lines)
        self.assertIn("src/runtime/threads/ZTThread.cpp:3: operating-system header <pthread.h> outside src/pal",
                      lines)
        self.assertIn("src/runtime/sync/ZTSync.cpp:1: internal header pal/wait/PalWaitInternal.h included from "
                      "outside src/pal/wait/ and its tests", lines)
        self.assertEqual(len(lines), 3, out)

    def test_rules_at_the_edges(self):
        cases = [
            # (file, text, what the report says)
            ("src/pal/thread/PalThread.cpp", '#include "pal/wait/PalWaitInternal.h"\n', "internal header"),
            ("src/runtime/tests/wait/ZTWaitTest.cpp", '#include "pal/wait/PalWaitInternal.h"\n', "internal header"),
            ("src/runtime/tests/core/ZTLogTest.cpp", "#include <csignal>\n", "operating-system header <csignal>"),
            ("src/runtime/core/ZTLog.cpp", "#include <signal.h>\n", "operating-system header <signal.h>"),
            ("src/crypto/ZTRsa.cpp", "#include <netinet/in.h>\n", "operating-system header"),
            ("src/crypto/ZTZip.cpp", "#include <zlib.h>\n", "library header <zlib.h>"),
            ("src/runtime/core/ZTHelp.cpp", '#include "testsupport/TvqShell.h"\n', "for tests only"),
            ("src/testsupport/TvqLog.h", '#include "runtime/core/ZTString.h"\n', "later module runtime"),
            ("src/testsupport/TvqFork.cpp", "#include <sys/wait.h>\n", "operating-system header <sys/wait.h>"),
            ("src/pal/tests/base/PalTest.cpp", '#include "runtime/core/ZTString.h"\n', "later module runtime"),
            ("src/ipc/core/Rpc.cpp", '#include "ipc/customer/Ui.h"\n', "later module ipc/customer"),
            ("src/gadget/Gadget.cpp", "#include <string>\n", "in no module"),
            # Inside the session module a folder includes only the folders before it.
            ("src/session/base/Epoch.h", '#include "session/mcast/EPSession.h"\n',
             "session/base includes session/mcast/EPSession.h of the later folder session/mcast"),
            ("src/session/mcast/Router.h", '#include "session/mcapi/MSession.h"\n', "later folder session/mcapi"),
            ("src/session/tests/base/EpochTest.cpp", '#include "session/mcast/EPSession.h"\n',
             "later folder session/mcast"),
            ("src/session/base/EpochBytes.h", '#include "session/tests/mcast/Fakes.h"\n', "later folder session/mcast"),
            ("src/session/gadget/Gadget.cpp", '#include "session/base/SessionIds.h"\n',
             "folder session/gadget has no place in FOLDER_ORDER"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, text=text):
                tree = dict(CLEAN)
                tree[path] = text
                code, out = check(tree)
                self.assertEqual(code, 1)
                self.assertTrue(out.startswith(path + ":1: "), out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
