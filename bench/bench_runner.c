/* Runs commands the way a mail server runs a filter, and times them: each run is one vfork and
 * execve of the command itself, with the processor affinity set in the child and standard
 * input and output opened by the runner, so nothing but the command is timed (no shell, no
 * taskset exec).
 *
 *   bench_runner times LIST ROUNDS [IDLE]   every command of LIST once a round, the order
 *                                           rotated each round; IDLE seconds of sleep before
 *                                           every run (0: back to back)
 *   bench_runner memory LIST                every command once, traced to its exit: its peak
 *                                           address space (VmPeak) and peak RSS (VmHWM)
 *   bench_runner batch LIST COUNT PARALLEL  COUNT runs of LIST's first command, PARALLEL at a
 *                                           time: the CPU time of all of them together
 *
 * LIST is a file with one command a line, its fields separated by tabs:
 *   name  cpus  stdin-file  env  argv0  argv1 ...
 * cpus is a list such as "5,6"; env is "-" or NAME=VALUE assignments separated by ";", added
 * to the runner's environment. Standard output and standard error go to /dev/null.
 *
 * Output, one line a run:
 *   times:  name round wall_s user_s sys_s maxrss_kib exit
 *   memory: name vmpeak_kib vmhwm_kib exit
 *   batch:  name count wall_s cpu_s
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxCommands = 16, kMaxArgs = 64, kMaxEnv = 512 };

struct command {
    char* name;
    cpu_set_t cpus;
    char* input;
    char* argv[kMaxArgs + 1];
    char* envp[kMaxEnv + 1];
};

static struct command commands[kMaxCommands];
static int command_count;
static int null_fd;

static void die(const char* what) {
    fprintf(stderr, "bench_runner: %s: %s\n", what, strerror(errno));
    exit(2);
}

static void die_list(const char* what) {
    fprintf(stderr, "bench_runner: bad command line in the command list: %s\n", what);
    exit(2);
}

static void parse_cpus(char* text, cpu_set_t* set) {
    CPU_ZERO(set);
    for (char* item = strtok(text, ","); item != NULL; item = strtok(NULL, ",")) {
        int first = atoi(item), last = first;
        char* dash = strchr(item, '-');
        if (dash != NULL)
            last = atoi(dash + 1);
        for (int c = first; c <= last; c++)
            CPU_SET(c, set);
    }
    if (CPU_COUNT(set) == 0)
        die_list("no processor");
}

/* The runner's environment with the command's assignments added (replacing same names). */
static void build_env(char* assignments, char** envp) {
    int count = 0;
    for (char** e = environ; *e != NULL && count < kMaxEnv; e++)
        envp[count++] = *e;
    if (strcmp(assignments, "-") != 0) {
        for (char* a = strtok(assignments, ";"); a != NULL; a = strtok(NULL, ";")) {
            char* eq = strchr(a, '=');
            if (eq == NULL)
                die_list("environment entry without '='");
            size_t key = (size_t)(eq - a) + 1;
            int slot = count;
            for (int i = 0; i < count; i++) {
                if (strncmp(envp[i], a, key) == 0)
                    slot = i;
            }
            if (slot == count) {
                if (count == kMaxEnv)
                    die_list("environment too large");
                count++;
            }
            envp[slot] = a;
        }
    }
    envp[count] = NULL;
}

static void read_list(const char* path) {
    FILE* file = fopen(path, "r");
    if (file == NULL)
        die(path);
    char* line = NULL;
    size_t capacity = 0;
    while (getline(&line, &capacity, file) > 0) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '\0')
            continue;
        if (command_count == kMaxCommands)
            die_list("too many commands");
        struct command* c = &commands[command_count++];
        char* fields[kMaxArgs + 4];
        int n = 0;
        char* rest = strdup(line);
        for (char* f = strsep(&rest, "\t"); f != NULL && n < kMaxArgs + 4; f = strsep(&rest, "\t"))
            fields[n++] = f;
        if (n < 5)
            die_list(line);
        c->name = fields[0];
        parse_cpus(fields[1], &c->cpus);
        c->input = fields[2];
        build_env(fields[3], c->envp);
        for (int i = 4; i < n; i++)
            c->argv[i - 4] = fields[i];
        c->argv[n - 4] = NULL;
    }
    free(line);
    fclose(file);
    if (command_count == 0)
        die_list("no command");
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double seconds(struct timeval t) {
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

/* The child between fork and exec: only system calls. */
static __attribute__((noreturn)) void start_child(const struct command* c, int input, int traced) {
    if (sched_setaffinity(0, sizeof c->cpus, &c->cpus) != 0)
        _exit(126);
    if (dup2(input, 0) < 0 || dup2(null_fd, 1) < 0 || dup2(null_fd, 2) < 0)
        _exit(126);
    /* Where tracing is refused (a seccomp or Yama policy), the command runs untraced and its
     * peaks are reported as -1. */
    if (traced && ptrace(PTRACE_TRACEME, 0, NULL, NULL) == 0)
        raise(SIGSTOP);
    execve(c->argv[0], c->argv, c->envp);
    _exit(127);
}

/* vfork in a function of its own: the child never returns from it, and the caller's variables
 * stay out of vfork's reach. */
static __attribute__((noinline)) pid_t spawn(const struct command* c, int input) {
    pid_t pid = vfork();
    if (pid < 0)
        die("vfork");
    if (pid == 0)
        start_child(c, input, 0);
    return pid;
}

static int open_input(const struct command* c) {
    int fd = open(c->input, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        die(c->input);
    return fd;
}

static int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static void time_one(const struct command* c, int round) {
    int input = open_input(c);
    struct rusage usage;
    int status;
    double start = now();
    pid_t pid = spawn(c, input);
    if (wait4(pid, &status, 0, &usage) < 0)
        die("wait4");
    double wall = now() - start;
    close(input);
    printf("%s %d %.6f %.6f %.6f %ld %d\n",
           c->name,
           round,
           wall,
           seconds(usage.ru_utime),
           seconds(usage.ru_stime),
           usage.ru_maxrss,
           exit_code(status));
}

static void sleep_seconds(double s) {
    struct timespec t = {(time_t)s, (long)((s - (double)(time_t)s) * 1e9)};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

static void run_times(int rounds, double idle) {
    for (int r = 0; r < rounds; r++) {
        /* Rotated each round, so that no command always follows the same one. */
        for (int k = 0; k < command_count; k++) {
            if (idle > 0)
                sleep_seconds(idle);
            time_one(&commands[(r + k) % command_count], r);
        }
        fflush(stdout);
    }
}

/* VmPeak and VmHWM of a traced process stopped at its exit, while it still has its memory. */
static void read_peaks(pid_t pid, long* vmpeak, long* vmhwm) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* file = fopen(path, "r");
    if (file == NULL)
        return;
    char line[256];
    while (fgets(line, sizeof line, file) != NULL) {
        sscanf(line, "VmPeak: %ld", vmpeak);
        sscanf(line, "VmHWM: %ld", vmhwm);
    }
    fclose(file);
}

static void memory_one(const struct command* c) {
    int input = open_input(c);
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0)
        start_child(c, input, 1);
    close(input);
    int status;
    long vmpeak = -1, vmhwm = -1;
    if (waitpid(pid, &status, 0) < 0)
        die("waitpid");
    if (WIFSTOPPED(status)) {
        ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
        ptrace(PTRACE_CONT, pid, NULL, NULL);
    }
    for (;;) {
        if (waitpid(pid, &status, 0) < 0)
            die("waitpid");
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            read_peaks(pid, &vmpeak, &vmhwm);
        } else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP) {
            signal = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, NULL, (void*)(long)signal);
    }
    printf("%s %ld %ld %d\n", c->name, vmpeak, vmhwm, exit_code(status));
}

static void run_batch(int count, int parallel) {
    const struct command* c = &commands[0];
    double cpu = 0;
    int running = 0, started = 0, failed = 0;
    double start = now();
    while (started < count || running > 0) {
        if (started < count && running < parallel) {
            int input = open_input(c);
            spawn(c, input);
            close(input);
            started++;
            running++;
            continue;
        }
        struct rusage usage;
        int status;
        if (wait4(-1, &status, 0, &usage) < 0)
            die("wait4");
        running--;
        cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
        if (exit_code(status) >= 126)
            failed++;
    }
    printf("%s %d %.6f %.6f\n", c->name, count, now() - start, cpu);
    if (failed > 0) {
        fprintf(stderr, "bench_runner: %d runs of %s could not start\n", failed, c->name);
        exit(1);
    }
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: bench_runner times LIST ROUNDS [IDLE] | memory LIST | "
                "batch LIST COUNT PARALLEL\n");
        return 2;
    }
    null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0)
        die("/dev/null");
    read_list(argv[2]);
    if (strcmp(argv[1], "times") == 0 && argc >= 4) {
        run_times(atoi(argv[3]), argc >= 5 ? atof(argv[4]) : 0);
    } else if (strcmp(argv[1], "memory") == 0) {
        for (int i = 0; i < command_count; i++)
            memory_one(&commands[i]);
    } else if (strcmp(argv[1], "batch") == 0 && argc >= 5) {
        run_batch(atoi(argv[3]), atoi(argv[4]));
    } else {
        fprintf(stderr, "bench_runner: unknown mode %s\n", argv[1]);
        return 2;
    }
    return 0;
}
