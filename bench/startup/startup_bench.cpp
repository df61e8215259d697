// How long `korvavesk status` takes from exec to exit, beside a hello-world C++ program built with
// the same flags and /bin/true. Each round runs the three once, in turn, so a load change on the
// machine touches all of them alike; the figures are the median, the 10th and 90th percentiles of the
// wall time and of the CPU time (user + system) the process and its threads used. The shared objects
// each program loads are counted with the dynamic loader's own listing.
//
//   korva_startup_bench [rounds [other-korvavesk...]]   (default 500 rounds)
//
// Other builds of korvavesk named behind the rounds run in the same rounds, for a before/after.
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Sample {
  double wallMs = 0;
  double cpuMs = 0;
};

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::vector<Sample> samples;
};

double milliseconds(const timeval& time) { return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3; }

// Runs argv with standard output on the null device (or on `output` when given) and the loader
// variable `loaderEnvironment` set when not empty; returns the wall and CPU time, or exits on failure.
Sample runOnce(const std::vector<std::string>& argv, int output, const char* loaderEnvironment = nullptr) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(output, STDOUT_FILENO);
    if (loaderEnvironment) putenv(const_cast<char*>(loaderEnvironment));
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s did not run cleanly\n", argv[0].c_str());
    std::exit(1);
  }
  const auto end = std::chrono::steady_clock::now();
  return Sample{.wallMs = std::chrono::duration<double, std::milli>(end - start).count(),
                .cpuMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime)};
}

// The number of shared objects the loader maps for the program (the lines of its ldd listing).
int sharedObjects(const std::vector<std::string>& argv) {
  char path[] = "/tmp/korva-startup-XXXXXX";
  const int file = mkstemp(path);
  if (file < 0) return -1;
  runOnce(argv, file, "LD_TRACE_LOADED_OBJECTS=1");
  std::FILE* listing = fdopen(file, "r");
  std::rewind(listing);
  int lines = 0;
  for (int c = 0; (c = std::fgetc(listing)) != EOF;) lines += c == '\n';
  std::fclose(listing);
  unlink(path);
  return lines;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 500;
  if (rounds < 10) {
    std::fprintf(stderr, "usage: korva_startup_bench [rounds >= 10 [other-korvavesk...]]\n");
    return 2;
  }
  // status of a directory that holds no pairing: the whole command, no network.
  char directory[] = "/tmp/korva-startup-dir-XXXXXX";
  if (!mkdtemp(directory)) return 1;
  const std::string empty = std::string(directory) + "/companion";
  std::vector<Program> programs{
      {"korvavesk status", {KORVAVESK_BIN, "status", "--data-dir", empty}, {}},
      {"hello-world C++", {KORVA_HELLO_BIN}, {}},
      {"/bin/true", {"/bin/true"}, {}},
  };
  for (int other = 2; other < argc; ++other) programs.push_back({argv[other], {argv[other], "status", "--data-dir", empty}, {}});
  const int null = open("/dev/null", O_WRONLY);
  for (int round = -rounds / 10; round < rounds; ++round) {  // the first tenth warms the caches
    for (Program& program : programs) {
      const Sample sample = runOnce(program.argv, null);
      if (round >= 0) program.samples.push_back(sample);
    }
  }
  std::printf("%d rounds; milliseconds per run: median [10th, 90th percentile]\n", rounds);
  std::printf("%-18s %-26s %-26s %s\n", "program", "wall", "cpu", "shared objects");
  std::vector<double> cpuMedians;
  std::vector<double> medians;
  for (const Program& program : programs) {
    std::vector<double> wall, cpu;
    for (const Sample& sample : program.samples) {
      wall.push_back(sample.wallMs);
      cpu.push_back(sample.cpuMs);
    }
    medians.push_back(percentile(wall, 0.5));
    cpuMedians.push_back(percentile(cpu, 0.5));
    char wallText[64], cpuText[64];
    std::snprintf(wallText, sizeof wallText, "%.3f [%.3f, %.3f]", percentile(wall, 0.5), percentile(wall, 0.1),
                  percentile(wall, 0.9));
    std::snprintf(cpuText, sizeof cpuText, "%.3f [%.3f, %.3f]", percentile(cpu, 0.5), percentile(cpu, 0.1),
                  percentile(cpu, 0.9));
    std::printf("%-18s %-26s %-26s %d\n", program.name.c_str(), wallText, cpuText, sharedObjects(program.argv));
  }
  std::printf("korvavesk status / hello-world: %.2fx wall, %.2fx cpu (goal: at most 2x)\n", medians[0] / medians[1],
              cpuMedians[0] / cpuMedians[1]);
  std::printf("korvavesk status / /bin/true:   %.2fx wall, %.2fx cpu\n", medians[0] / medians[2],
              cpuMedians[0] / cpuMedians[2]);
  for (std::size_t other = 3; other < programs.size(); ++other) {
    std::printf("%s / hello-world: %.2fx wall, %.2fx cpu\n", programs[other].name.c_str(), medians[other] / medians[1],
                cpuMedians[other] / cpuMedians[1]);
  }
  std::filesystem::remove_all(directory);
  return 0;
}
