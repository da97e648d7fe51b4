// Runs a Python script as an outside judge: the script gets the input file's
// path as its argument and its standard output comes back as text.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

inline std::string runPythonJudge(const std::string &script, const std::string &input, int *exitCode = nullptr)
{
    char dir[] = "/tmp/qb_pyjudge_XXXXXX";
    if (!mkdtemp(dir))
        return "<mkdtemp failed>";
    std::string d(dir);
    std::ofstream(d + "/judge.py", std::ios::binary) << script;
    std::ofstream(d + "/input", std::ios::binary) << input;
    std::string cmd = "python3 " + d + "/judge.py " + d + "/input 2>&1";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        int rc = pclose(p);
        if (exitCode)
            *exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::remove((d + "/judge.py").c_str());
    std::remove((d + "/input").c_str());
    rmdir(dir);
    return out;
}
