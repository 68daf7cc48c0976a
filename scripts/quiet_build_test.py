#!/usr/bin/env python3
"""Runs quiet_build.sh's quiet_build against stand-in cmake and nproc programs: the build's job count."""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "quiet_build.sh")


class QuietBuildJobsTest(unittest.TestCase):
    def run_build(self, cores, jobs=None):
        """quiet_build's exit code, its error output and the arguments of each cmake call."""
        with tempfile.TemporaryDirectory() as folder:
            bin_folder = os.path.join(folder, "bin")
            os.mkdir(bin_folder)
            calls = os.path.join(folder, "calls")
            programs = {
                "cmake": '#!/bin/sh\necho "$*" >> "%s"\n' % calls,
                "nproc": "#!/bin/sh\necho %d\n" % cores,
            }
            for name, text in programs.items():
                path = os.path.join(bin_folder, name)
                with open(path, "w") as out:
                    out.write(text)
                os.chmod(path, stat.S_IRWXU)
            env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"])
            env.pop("TVQ_BUILD_JOBS", None)
            if jobs is not None:
                env["TVQ_BUILD_JOBS"] = jobs
            build = os.path.join(folder, "build")
            done = subprocess.run(["bash", "-c", 'source "$0" && quiet_build "$1" -DX=1 -- t1', SCRIPT, build],
                                  env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL)
            made = open(calls).read().splitlines() if os.path.exists(calls) else []
            return done.returncode, done.stderr, made

    def test_the_build_runs_the_cores_jobs_at_most_eight_or_the_number_given(self):
        cases = [
            ("two cores", 2, None, "2"),
            ("a larger machine", 16, None, "8"),
            ("a number given", 16, "3", "3"),
            ("set but empty", 2, "", "2"),
        ]
        for name, cores, jobs, expected in cases:
            with self.subTest(name):
                code, _, calls = self.run_build(cores, jobs)
                self.assertEqual(code, 0)
                self.assertEqual(len(calls), 2, calls)
                self.assertIn("-G Ninja -DX=1", calls[0])
                self.assertIn("--parallel %s --target t1" % expected, calls[1])

    def test_a_job_count_that_is_no_number_above_zero_builds_nothing(self):
        for jobs in ["0", "many", "-4"]:
            with self.subTest(jobs):
                code, error, calls = self.run_build(4, jobs)
                self.assertNotEqual(code, 0)
                self.assertIn("TVQ_BUILD_JOBS", error)
                self.assertEqual(calls, [])


if __name__ == "__main__":
    sys.exit(unittest.main())
