// The mains of the process roles. Each executable in apps/ calls one of the exported entries of
// the combined library, which call these; the answer is the process's exit code.
#pragma once

int tvqCommMain();
int tvqSystemMain();
int tvqUserMain();
int tvqUserMediumMain();
int tvqUserHighMain();
int tvqHostMain();
