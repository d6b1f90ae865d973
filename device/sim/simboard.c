/* simboard: a simulated Arduino Uno for the tests and for trying firmware without hardware.
 *
 *   simboard [--link PATH] [--mcu NAME] [--freq HZ] [--seconds S] firmware.elf
 *
 * Runs the ELF in simavr at real time and puts UART0 on a pseudo-terminal, linked at PATH
 * (default "./simavr-board"), which a serial port opens like a board's USB line. simavr's
 * uart_pty module links its pty as /tmp/simavr-uart0 as well: one fixed name for every
 * simulator on the machine, so the next one started takes it over. PATH is ours alone; we
 * only tidy the shared name away when it still points at our pty.
 *
 * SIGTERM or SIGINT ends it cleanly (link removed): the board is unplugged. On its way out it
 * prints one line with the simulated and the wall-clock seconds.
 */
#define _DEFAULT_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <sim_avr.h>
#include <sim_elf.h>
#include <uart_pty.h>

static volatile sig_atomic_t stop_requested = 0;

static void on_signal(int sig) {
  (void)sig;
  stop_requested = 1;
}

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int usage(void) {
  fprintf(stderr,
          "usage: simboard [--link PATH] [--mcu NAME] [--freq HZ] [--seconds S] firmware.elf\n");
  return 2;
}

/* Removes `link` if it is a symbolic link to `target`. */
static void unlink_if_ours(const char* link, const char* target) {
  char seen[256];
  const ssize_t n = readlink(link, seen, sizeof seen - 1);
  if (n < 0) return;
  seen[n] = '\0';
  if (strcmp(seen, target) == 0) unlink(link);
}

int main(int argc, char** argv) {
  const char* link = "simavr-board";
  const char* mcu = "atmega328p";
  const char* firmware_path = NULL;
  unsigned long freq = 16000000UL;
  double seconds = 0; /* 0: until stopped */
  elf_firmware_t firmware;
  avr_t* avr;
  uart_pty_t uart;
  struct sigaction sa;
  double start, wall;
  int state = cpu_Running;
  int i;

  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--link") == 0 && i + 1 < argc)
      link = argv[++i];
    else if (strcmp(argv[i], "--mcu") == 0 && i + 1 < argc)
      mcu = argv[++i];
    else if (strcmp(argv[i], "--freq") == 0 && i + 1 < argc)
      freq = strtoul(argv[++i], NULL, 10);
    else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
      seconds = strtod(argv[++i], NULL);
    else if (argv[i][0] == '-' || firmware_path)
      return usage();
    else
      firmware_path = argv[i];
  }
  if (!firmware_path || freq == 0) return usage();

  memset(&firmware, 0, sizeof firmware);
  if (elf_read_firmware(firmware_path, &firmware) != 0) {
    fprintf(stderr, "simboard: cannot read %s\n", firmware_path);
    return 1;
  }
  /* An Arduino build names no processor in the ELF: the command line does. */
  if (firmware.mmcu[0] == '\0') snprintf(firmware.mmcu, sizeof firmware.mmcu, "%s", mcu);
  if (firmware.frequency == 0) firmware.frequency = (uint32_t)freq;
  avr = avr_make_mcu_by_name(firmware.mmcu);
  if (!avr) {
    fprintf(stderr, "simboard: unknown processor %s\n", firmware.mmcu);
    return 1;
  }
  avr_init(avr);
  avr_load_firmware(avr, &firmware);

  uart_pty_init(avr, &uart);
  uart_pty_connect(&uart, '0');
  unlink(link);
  if (symlink(uart.pty.slavename, link) != 0) {
    fprintf(stderr, "simboard: cannot link %s: %s\n", link, strerror(errno));
    return 1;
  }
  fprintf(stderr, "simboard: %s on %s, UART0 at %s\n", firmware.mmcu, uart.pty.slavename, link);

  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);

  /* Real time: run in slices and sleep while the simulated clock is ahead of the wall's. A
   * slower machine than the simulated one just runs behind. */
  start = now_seconds();
  while (!stop_requested && state != cpu_Done && state != cpu_Crashed) {
    double simulated, ahead;
    for (i = 0; i < 2000 && state != cpu_Done && state != cpu_Crashed; ++i) state = avr_run(avr);
    simulated = (double)avr->cycle / (double)avr->frequency;
    if (seconds > 0 && simulated >= seconds) break;
    ahead = simulated - (now_seconds() - start);
    if (ahead > 0.001) usleep((useconds_t)(ahead * 1e6));
  }
  wall = now_seconds() - start;
  fprintf(stderr, "simboard: %.3f simulated seconds in %.3f s%s\n",
          (double)avr->cycle / (double)avr->frequency, wall,
          state == cpu_Crashed ? " (the firmware crashed)" : "");

  unlink_if_ours(link, uart.pty.slavename);
  unlink_if_ours("/tmp/simavr-uart0", uart.pty.slavename);
  /* No uart_pty_stop(): it signals its thread with SIGINT, which our handler takes, and then
   * waits for a thread that never ends. Leaving closes the pty all the same. */
  return state == cpu_Crashed ? 1 : 0;
}
