"""What every benchmark script does alike: a release build of its own and a re-run of itself
inside a private network namespace, so that its servers bind test addresses nobody else sees."""

import os
import subprocess
import sys

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
_IN_NAMESPACE = "TESSERA_BENCH_IN_NAMESPACE"


def build_folder(name):
    return os.path.join(SOURCE, "build", name)


def build(folder, targets, jobs=3):
    """Configures and builds the release targets in the build folder."""
    subprocess.run(["cmake", "--preset", "release", "-B", folder], cwd=SOURCE, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--target", *targets, f"-j{jobs}"], cwd=SOURCE, check=True,
                   stdout=subprocess.DEVNULL)


def in_namespace():
    return os.environ.get(_IN_NAMESPACE) == "1"


def rerun_in_namespace(script, arguments, setup="ip link set lo up"):
    """Runs the script again with the arguments in a new network namespace after the setup
    commands, and ends this process with its exit code. Without root a user namespace is made too."""
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    command = [sys.executable, os.path.abspath(script), *arguments]
    env = dict(os.environ, **{_IN_NAMESPACE: "1"})
    inner = f'{setup} && exec "$@"' if setup else 'exec "$@"'
    sys.exit(subprocess.run(unshare + ["--", "sh", "-c", inner, "bench"] + command, env=env).returncode)
