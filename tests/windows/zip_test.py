# The zip as a player gets it: both programs, the licence and the README in one folder; each
# program needs no DLL beyond Windows' own, is a console program (Ctrl+C and the standard
# streams work), and runs as it was unpacked.
# Usage: zip_test.py ZIP OBJDUMP   (VOLLEY_WINE: the command that runs a Windows program)
import os
import subprocess
import sys
import tempfile
import zipfile

# Every Windows has these; any other DLL would have to come in the zip.
SYSTEM_DLLS = {"advapi32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
               "ole32.dll", "oleaut32.dll", "setupapi.dll", "shell32.dll", "user32.dll",
               "version.dll", "winmm.dll"}
FOLDER = "volley-windows-x86_64/"


def main():
    path, objdump = sys.argv[1:3]
    if not os.path.exists(path):
        sys.exit(f"no {path}: build the package target first")
    with zipfile.ZipFile(path) as z, tempfile.TemporaryDirectory() as tmp:
        names = {n for n in z.namelist() if not n.endswith("/")}
        want = {FOLDER + n for n in ("volley.exe", "volley-sim.exe", "LICENSE.txt", "README.txt")}
        assert names == want, sorted(names ^ want)
        z.extractall(tmp)
        for exe in ("volley.exe", "volley-sim.exe"):
            unpacked = os.path.join(tmp, FOLDER, exe)
            headers = subprocess.run([objdump, "-p", unpacked], capture_output=True, text=True,
                                     check=True).stdout
            dlls = {line.split(":", 1)[1].strip().lower() for line in headers.splitlines()
                    if "DLL Name:" in line}
            assert dlls and dlls <= SYSTEM_DLLS, f"{exe} needs {sorted(dlls - SYSTEM_DLLS)}"
            assert "(Windows CUI)" in headers, f"{exe} is not a console program"
            r = subprocess.run([*os.environ["VOLLEY_WINE"].split(), unpacked, "--version"],
                               capture_output=True, timeout=60)
            name = exe[:-4]
            assert r.returncode == 0 and r.stdout.startswith(name.encode() + b" "), r
    print("the zip holds both programs, and they need no DLL of their own")


if __name__ == "__main__":
    main()
