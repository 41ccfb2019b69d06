// The tool's commands; each takes the arguments after its name and returns
// the process exit status.
#pragma once

// modimage convert IN.mod OUT.img [--flags N]
int RunConvert(int argc, char** argv);
// modimage info FILE
int RunInfo(int argc, char** argv);
// modimage render FILE OUT.wav [--seconds S] [--rate R]  (render.cpp)
int RunRender(int argc, char** argv);
// modimage trace FILE [--ticks N]  (trace.cpp)
int RunTrace(int argc, char** argv);
