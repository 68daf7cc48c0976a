#!/usr/bin/env python3
"""Checks the rules that keep the layers apart, from the #include lines of the tree.

  - A module includes only itself and the modules before it in MODULE_ORDER.
  - Inside a module listed in FOLDER_ORDER, a folder includes only itself and the folders before
    it; a test in tests/<folder>/ stands where its folder stands.
  - Operating-system headers are included only in src/pal (and in bench/'s raw baselines); a
    library's headers only in the modules that declare the library.
  - A header named *Internal.h is included only from its own folder and that folder's mirror
    under the module's tests/ (src/pal/wait/PalWaitInternal.h: src/pal/wait/ and
    src/pal/tests/wait/).

Usage: check_layers.py [ROOT]   (ROOT: the checkout, by default the one holding this script)
Prints one "path:line: what" per violation and exits 1 when there is any.
"""

import os
import re
import sys

# The modules in their order of building: each may include only itself and the ones above it.
# Entries are folders below src/; the longest matching entry names a file's module, so a folder
# whose parts sit at different places (ipc/) lists each part. A new module is added here, at its
# place in the order of building.
MODULE_ORDER = [
    "pal",
    "runtime",
    "crypto",
    "uilib",
    "processes",
    "net",
    "comm",
    "session",  # multicast and rpc sessions; the comm core never includes it
    "ipc/core",
    "ipc/session",
    "sessioncontrol",
    "e2esec",
    "capture",
    "codecs",
    "screenshare",
    "transfer",
    "chat",
    "clipboard",
    "diagnostics",
    "ui",
    "ipc/screenshare",
    "ipc/customer",
    # The launcher's flows reach the launcher UI through its binding's interface, declared in
    # ipc/customer until the UI module declares it.
    "launcher",
    "customerui",  # the customer UI's models reach the feature plug-ins through their bindings
    "automation",
    "combined",  # the one shared library of all modules
]

# Modules whose folders have an order of their own, lowest first: each folder may include only
# itself and the ones before it, and a file in the module's tests/<folder>/ counts as <folder>'s.
# A new folder of such a module is added here at its place.
FOLDER_ORDER = {
    # base/ is the multicast vocabulary (ids, sets, events, records, epochs, notification nets)
    # that every other folder shares; mcapi/, the session API, sits on top of all of them.
    "session": ["base", "service", "schedule", "dstate", "mcast", "rpc", "security", "mcapi"],
    # core/ is the shared model of a session; records/ the payloads that travel through it.
    "sessioncontrol": ["core", "records", "plugin", "customer"],
}

# The helpers every module's tests share. It sits at pal's level: it may include pal, through
# which it reaches the system like everyone else. Only tests (files in a tests/ folder) include it.
TEST_SUPPORT = "testsupport"

# Programs outside src/ build on any module; bench/ measures against raw system calls.
PROGRAM_FOLDERS = ["apps", "bench", "fuzz", "servers", "tests"]
OS_HEADERS_ALLOWED_IN = ["src/pal", "bench"]

# Headers of libraries, and who may include them: the module that declares the library in its
# tvq_module(LIBS ...) (src/pal may include any). "tests" means every test and the test-support
# library; a program folder name means that folder.
LIBRARY_HEADERS = {
    # net: the memory-to-memory TLS stream library (tls/). comm: the crypto factory's random
    # session-id byte. bench: OpenSSL is the baseline some benchmarks measure against. fuzz: the
    # TLS targets make their test certificate with it.
    "openssl/": ["crypto", "net", "comm", "bench", "fuzz"],
    # codecs: the SMPC synthetic layer (smpc/); clipboard: its record; transfer: the data pipe's
    # frames; bench: zlib levels as a baseline.
    "zlib.h": ["runtime", "processes", "codecs", "clipboard", "transfer", "bench"],
    # codecs: the JPEG codec's natural layer (jpeg/); bench: the JPEG baseline.
    "jpeglib.h": ["codecs", "bench"],
    # automation: the runtime of the automation schemas' generated message classes.
    "google/protobuf/": ["automation"],
    # codecs: the compiler's vector intrinsics for the tile hash (hash/), chosen at run time.
    "immintrin.h": ["codecs"],
    "turbojpeg.h": ["codecs", "bench"],
    # net: the PAC script engine (discovery/).
    "pacparser.h": ["net"],
    # net: GNOME's proxy settings, read through dconf's client (profile/).
    "dconf.h": ["net"],
    # net: NTLM proxy authentication through the GSSAPI NTLMSSP mechanism (auth/).
    "gssapi/": ["net"],
    "sqlite3.h": [],
    "systemd/": [],
    "security/pam_appl.h": [],
    "nlohmann/": [],
    "gtest/": ["tests"],
    "gmock/": ["tests"],
    "benchmark/": ["bench"],
    "fuzzer/": ["fuzz"],
}

CXX_STANDARD = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue
random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
sstream stack stdexcept stop_token streambuf string string_view syncstream system_error thread
tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp cstdarg cstddef cstdint
cstdio cstdlib cstring ctime cuchar cwchar cwctype
assert.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h setjmp.h stdalign.h
stdarg.h stdbool.h stddef.h stdint.h stdio.h stdlib.h string.h tgmath.h time.h uchar.h wchar.h
wctype.h
""".split())
# signal.h/csignal are standard too, but what they carry is the system's signals. Every other
# header counts as the system's.

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inc")


def module_of(rel):
    """The MODULE_ORDER entry (or TEST_SUPPORT) a path below src/ belongs to, else None."""
    best = None
    for entry in MODULE_ORDER + [TEST_SUPPORT]:
        if rel == entry or rel.startswith(entry + "/"):
            if best is None or len(entry) > len(best):
                best = entry
    return best


def rank(module):
    # The test-support library comes right after pal.
    return 0.5 if module == TEST_SUPPORT else MODULE_ORDER.index(module)


def is_test(path):
    return "tests" in path.split("/")[:-1]


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def without_tests(path):
    """The path with its first tests/ folder left out: where the code it tests lives."""
    parts = path.split("/")
    if "tests" in parts[:-1]:
        parts.remove("tests")
    return "/".join(parts)


def folder_of(module, path):
    """The first folder below src/<module>/ of a path (its tests/ left out), or None."""
    rest = without_tests(path)[len("src/" + module) + 1:].split("/")
    return rest[0] if len(rest) > 1 else None


def library_of(header):
    for prefix in LIBRARY_HEADERS:
        if header == prefix or (prefix.endswith("/") and header.startswith(prefix)):
            return prefix
    return None


class Checker:
    def __init__(self, root):
        self.root = root
        self.problems = []

    def report(self, path, line, text):
        self.problems.append(f"{path}:{line}: {text}")

    def files(self):
        for top in ["src"] + PROGRAM_FOLDERS:
            base = os.path.join(self.root, top)
            for folder, dirs, names in os.walk(base):
                dirs.sort()
                for name in sorted(names):
                    if name.endswith(SOURCE_SUFFIXES):
                        yield os.path.relpath(os.path.join(folder, name), self.root).replace(os.sep, "/")

    def project_header(self, path, header):
        """The include as a path from the checkout (src/...), or None for a system header."""
        if module_of(header):
            return "src/" + header
        local = os.path.normpath(os.path.join(os.path.dirname(path), header)).replace(os.sep, "/")
        if os.path.exists(os.path.join(self.root, local)):
            return local
        return None

    def check_file(self, path):
        with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        if path.startswith("src/") and module_of(path[4:]) is None:
            self.report(path, 1, "file in no module of MODULE_ORDER")
        module = module_of(path[4:]) if path.startswith("src/") else None
        if module in FOLDER_ORDER:
            folder = folder_of(module, path)
            if folder is not None and folder not in FOLDER_ORDER[module]:
                self.report(path, 1, f"folder {module}/{folder} has no place in FOLDER_ORDER")
        in_comment = False
        for number, text in enumerate(lines, 1):
            if in_comment:
                if "*/" not in text:
                    continue
                in_comment = False
                text = text.split("*/", 1)[1]
            match = INCLUDE.match(text)
            if not match:
                if text.lstrip().startswith("/*") and "*/" not in text:
                    in_comment = True
                continue
            header = match.group(2).strip()
            target = self.project_header(path, header) if match.group(1) == '"' else None
            if target is None:
                self.check_system(path, number, header)
            else:
                self.check_project(path, number, target)

    def owner(self, path):
        """(module, program folder) of a file: one of the two is None."""
        if path.startswith("src/"):
            return module_of(path[4:]), None
        return None, path.split("/")[0]

    def check_system(self, path, number, header):
        if header in CXX_STANDARD:
            return
        module, program = self.owner(path)
        library = library_of(header)
        if library is not None:
            allowed = LIBRARY_HEADERS[library]
            if (under(path, "src/pal") or module in allowed or program in allowed
                    or ("tests" in allowed and (is_test(path) or module == TEST_SUPPORT))):
                return
            self.report(path, number, f"library header <{header}> in a module that does not declare the library")
            return
        if any(under(path, folder) for folder in OS_HEADERS_ALLOWED_IN):
            return
        self.report(path, number, f"operating-system header <{header}> outside src/pal")

    def check_project(self, path, number, target):
        shown = target[4:] if target.startswith("src/") else target  # as the include spells it
        name = target.rsplit("/", 1)[-1]
        if name.endswith("Internal.h"):
            folder = target.rsplit("/", 1)[0]
            here = path.rsplit("/", 1)[0]
            if not (under(here, folder) or under(without_tests(path).rsplit("/", 1)[0], folder)):
                self.report(path, number, f"internal header {shown} included from outside {folder}/ "
                            f"and its tests")
        if not target.startswith("src/"):
            return
        theirs = module_of(target[4:])
        mine, program = self.owner(path)
        if theirs is None:
            self.report(path, number, f"{shown} is in no module of MODULE_ORDER")
            return
        if theirs == TEST_SUPPORT:
            # bench/ starts and stops the stand-in servers the way the tests do.
            if not (is_test(path) or mine == TEST_SUPPORT or under(path, "bench")):
                self.report(path, number, f"{shown} is test support, for tests only")
            return
        if program is not None:
            return
        if mine is not None and rank(theirs) > rank(mine):
            self.report(path, number, f"{mine} includes {shown} of the later module {theirs}")
        if mine == theirs and mine in FOLDER_ORDER:
            order = FOLDER_ORDER[mine]
            here, there = folder_of(mine, path), folder_of(mine, target)
            if here in order and there in order and order.index(there) > order.index(here):
                self.report(path, number, f"{mine}/{here} includes {shown} of the later folder {mine}/{there}")

    def run(self):
        for path in self.files():
            self.check_file(path)
        return self.problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = Checker(root).run()
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering violation(s); the tables at the top of "
              f"scripts/check_layers.py say what may include what", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
