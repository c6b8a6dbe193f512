/* The bridge board: the host's requests, the link watchdog, the self-test.
 * Everything here runs in the main loop; the timing is schedule.c's. */
#include <avr/eeprom.h>
#include <avr/interrupt.h>
#include <util/atomic.h>

#include "bridge.h"

#define TICKS_PER_MS 2000UL
#define SELF_TEST_STEPS (BOARD_HAS_IO ? 16 : 8) /* motor bits, then outputs */
#define SELF_TEST_IDLE 0xFF
#define BOOT_COUNT_ADDRESS ((uint16_t*)0)

volatile uint8_t self_test_on;

static uint8_t expected_seq;
static uint8_t outputs_now;
static uint16_t boot_count;
static uint8_t read_slot;

static struct {
  uint8_t bytes[24];
  uint8_t n;
  uint8_t seq;
  uint8_t valid;
} reply;

static struct {
  uint32_t silent_ticks; /* since the last sound frame or the queue's end */
  uint16_t last_now;
  uint8_t watchdog_done;
  uint8_t trigger_told;
  uint8_t self_test_step;
  uint32_t self_test_ticks;      /* into the current step */
  uint32_t self_test_step_ticks; /* each step's length */
} loop;

/* --- replies ---------------------------------------------------------- */

static void put8(uint8_t v) {
  reply.bytes[reply.n++] = v;
}
static void put16(uint16_t v) {
  put8(v & 0xFF);
  put8(v >> 8);
}
static void put32(uint32_t v) {
  put16(v & 0xFFFF);
  put16(v >> 16);
}

static uint8_t flags_now(void) {
  return state_flags | (self_test_on ? BRIDGE_SELF_TESTING : 0) |
         (BOARD_HAS_IO ? BRIDGE_HAS_IO : 0);
}

static void begin(uint8_t type) {
  uint16_t used;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    used = queue_used;
  }
  reply.n = 0;
  put8(type);
  put16(QUEUE_SIZE - used);
  put8(flags_now());
}

static void error(uint8_t code, uint8_t type) {
  begin(BRIDGE_ERROR);
  put8(code);
  put8(type);
}

/* A field's reading, taken with interrupts off: the player changes it. */
static uint32_t read32(volatile uint32_t* v) {
  uint32_t r;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    r = *v;
  }
  return r;
}
static uint16_t read16(volatile uint16_t* v) {
  uint16_t r;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    r = *v;
  }
  return r;
}

/* --- requests --------------------------------------------------------- */

static uint16_t field_at(const uint8_t* entry) {
  return entry[2] | (uint16_t)entry[3] << 8;
}

static uint8_t timed_entry_sound(const uint8_t* e) {
  const uint8_t kind = e[0] & BRIDGE_OP_KIND;
  return (e[0] & ~(BRIDGE_OP_KIND | BRIDGE_OP_CHECK | BRIDGE_OP_END)) == 0 &&
         (kind == BRIDGE_OP_WRITE || kind == BRIDGE_OP_WAIT) && field_at(e) <= BRIDGE_DELAY_MAX;
}

/* A group: its add entry, its span wholly in this frame, no group inside,
 * and every round's first delay within range. */
static uint8_t group_sound(const uint8_t* e, uint8_t left) {
  const uint8_t span = e[1];
  const uint16_t rounds = field_at(e);
  if (e[0] != BRIDGE_OP_GROUP || span == 0 || rounds == 0 || 2 + span > left ||
      e[BRIDGE_ENTRY_SIZE] != BRIDGE_OP_ADD)
    return 0;
  for (uint8_t i = 0; i < span; ++i)
    if (!timed_entry_sound(e + (2 + i) * BRIDGE_ENTRY_SIZE)) return 0;
  const int32_t last = (int32_t)field_at(e + 2 * BRIDGE_ENTRY_SIZE) +
                       (int32_t)(int16_t)field_at(e + BRIDGE_ENTRY_SIZE) * (rounds - 1);
  return last >= 0 && last <= BRIDGE_DELAY_MAX;
}

static uint8_t entries_sound(const uint8_t* e, uint8_t n) {
  for (uint8_t i = 0; i < n;) {
    const uint8_t* at = e + i * BRIDGE_ENTRY_SIZE;
    if ((at[0] & BRIDGE_OP_KIND) == BRIDGE_OP_GROUP) {
      if (!group_sound(at, n - i)) return 0;
      i += 2 + at[1];
    } else {
      if (!timed_entry_sound(at)) return 0;
      ++i;
    }
  }
  return 1;
}

static void queue_request(const uint8_t* args, uint8_t n_args) {
  const uint8_t n = n_args / BRIDGE_ENTRY_SIZE;
  if (self_test_on) return error(BRIDGE_E_BUSY, BRIDGE_QUEUE);
  if (stop_pending || (state_flags & BRIDGE_TRIGGER_FIRED))
    return error(BRIDGE_E_HALTED, BRIDGE_QUEUE);
  if (n == 0 || n_args % BRIDGE_ENTRY_SIZE) return error(BRIDGE_E_LENGTH, BRIDGE_QUEUE);
  if (!entries_sound(args, n)) return error(BRIDGE_E_ENTRY, BRIDGE_QUEUE);
  if (read16(&queue_used) + n > QUEUE_SIZE) return error(BRIDGE_E_FULL, BRIDGE_QUEUE);
  uint16_t at = queue_tail;
  for (uint8_t i = 0; i < n; ++i, args += BRIDGE_ENTRY_SIZE) {
    queue[at].op = args[0];
    queue[at].value = args[1];
    queue[at].field = field_at(args);
    if (++at == QUEUE_SLOTS) at = 0;
  }
  if (!schedule_publish(n)) return error(BRIDGE_E_HALTED, BRIDGE_QUEUE);
  begin(BRIDGE_REPLY | BRIDGE_QUEUE);
  /* How far the board is, with every frame: a host that sends ahead needs
   * no status request to keep its bound. */
  put32(read32(&writes_done));
}

static void trigger_request(const uint8_t* a) {
  if (a[0] > BRIDGE_SOURCE_INPUTS || a[3] > BRIDGE_MODE_DIFFER)
    return error(BRIDGE_E_ENTRY, BRIDGE_TRIGGER);
  if (a[0] == BRIDGE_SOURCE_INPUTS && !BOARD_HAS_IO) return error(BRIDGE_E_NO_IO, BRIDGE_TRIGGER);
  schedule_trigger(a[0], a[1], a[2], a[3]);
  loop.trigger_told = 0;
  begin(BRIDGE_REPLY | BRIDGE_TRIGGER);
}

static void hello_request(void) {
  begin(BRIDGE_REPLY | BRIDGE_HELLO);
  for (const char* m = BRIDGE_MAGIC; *m; ++m) put8(*m);
  put8(BRIDGE_PROTOCOL_VERSION);
  put8(BRIDGE_FIRMWARE_MAJOR);
  put8(BRIDGE_FIRMWARE_MINOR);
  put8(BOARD_ID);
  put16(QUEUE_SIZE);
  put16(BRIDGE_TICK_NS);
  put16(boot_count);
  put8(BRIDGE_FRAME_MAX);
}

static void outputs_request(uint8_t value) {
  if (!BOARD_HAS_IO) return error(BRIDGE_E_NO_IO, BRIDGE_SET_OUTPUTS);
  if (self_test_on) return error(BRIDGE_E_BUSY, BRIDGE_SET_OUTPUTS);
  outputs_now = value;
  outputs_write(value);
  begin(BRIDGE_REPLY | BRIDGE_SET_OUTPUTS);
  put8(value);
}

static void read_request(void) {
  begin(BRIDGE_REPLY | BRIDGE_READ);
  put8(sensors_read());
  put8(inputs_read());
  put8(motor_now);
  put8(outputs_now);
}

static void status_request(void) {
  begin(BRIDGE_REPLY | BRIDGE_STATUS);
  put32(read32(&writes_done));
  put16(read16(&underruns));
  put16(read16(&late_writes));
  put8(sensors_read());
  put8(inputs_read());
  put32(read32(&trigger_writes));
  put8(motor_now);
  put8(outputs_now);
  put8(loop.self_test_step);
}

static void self_test_request(uint16_t ms) {
  if (self_test_on || (state_flags & BRIDGE_RUNNING)) return error(BRIDGE_E_BUSY, BRIDGE_SELF_TEST);
  loop.self_test_step_ticks = (ms ? ms : BRIDGE_SELF_TEST_MS) * TICKS_PER_MS;
  loop.self_test_ticks = 0;
  loop.self_test_step = 0;
  self_test_on = 1;
  begin(BRIDGE_REPLY | BRIDGE_SELF_TEST);
}

/* Which arguments each request takes, in bytes; QUEUE's vary. */
static void answer(uint8_t type, const uint8_t* args, uint8_t n_args) {
  static const uint8_t lengths[] = {0, 0, 0, 4, 0, 1, 0, 0, 2};
  if (type == 0 || type > BRIDGE_SELF_TEST) return error(BRIDGE_E_UNKNOWN, type);
  if (type != BRIDGE_QUEUE && n_args != lengths[type]) return error(BRIDGE_E_LENGTH, type);
  switch (type) {
    case BRIDGE_HELLO:
      stop_pending = 0;
      return hello_request();
    case BRIDGE_QUEUE:
      return queue_request(args, n_args);
    case BRIDGE_TRIGGER:
      return trigger_request(args);
    case BRIDGE_STOP:
      stop_pending = 0;
      begin(BRIDGE_REPLY | BRIDGE_STOP);
      return put32(read32(&writes_done));
    case BRIDGE_SET_OUTPUTS:
      return outputs_request(args[0]);
    case BRIDGE_READ:
      return read_request();
    case BRIDGE_STATUS:
      return status_request();
    default:
      return self_test_request(args[0] | (uint16_t)args[1] << 8);
  }
}

/* A NAK and the events carry the sequence expected next; the host tells them
 * by their type. The kept answer stays as it was. */
static void send_unasked(uint8_t type) {
  const uint8_t n = reply.n;
  uint8_t saved[sizeof reply.bytes];
  for (uint8_t i = 0; i < n; ++i) saved[i] = reply.bytes[i];
  begin(type);
  if (type == BRIDGE_EVENT_TRIGGER) {
    put32(read32(&trigger_writes));
    put8(sensors_read());
    put8(inputs_read());
  }
  link_send(expected_seq, reply.bytes, reply.n);
  for (uint8_t i = 0; i < n; ++i) reply.bytes[i] = saved[i];
  reply.n = n;
}

/* In order: answered and kept, in case the answer is lost; the one before
 * again: the kept answer, the request not done twice; any other: a NAK that
 * names the one expected. A hello starts the count anew. */
static void take_frame(const uint8_t* f) {
  const uint8_t seq = f[1], type = f[2];
  if (type == BRIDGE_HELLO) expected_seq = seq;
  if (seq == expected_seq) {
    answer(type, f + 3, f[0] - BRIDGE_FRAME_OVERHEAD - 1);
    reply.seq = seq;
    reply.valid = 1;
    ++expected_seq;
    link_send(seq, reply.bytes, reply.n);
  } else if (seq == (uint8_t)(expected_seq - 1) && reply.valid) {
    if (type == BRIDGE_STOP) stop_pending = 0;
    link_send(reply.seq, reply.bytes, reply.n);
  } else {
    send_unasked(BRIDGE_NAK);
  }
}

/* --- the loop --------------------------------------------------------- */

static void self_test_show(uint8_t step) {
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    if (!self_test_on) return;
    schedule_write_now(step < 8 ? 1 << step : 0);
    outputs_now = step >= 8 && step < 16 ? 1 << (step - 8) : 0;
    outputs_write(outputs_now);
  }
}

static void self_test_run(uint16_t ticks) {
  if (loop.self_test_step == SELF_TEST_IDLE) return;
  if (!self_test_on) { /* a stop or the watchdog ended it */
    outputs_now = 0;
    outputs_write(0);
    loop.self_test_step = SELF_TEST_IDLE;
    return;
  }
  if (loop.self_test_ticks == 0) self_test_show(loop.self_test_step);
  loop.self_test_ticks += ticks;
  if (loop.self_test_ticks < loop.self_test_step_ticks) return;
  loop.self_test_ticks = 0;
  if (++loop.self_test_step < SELF_TEST_STEPS) return;
  self_test_show(SELF_TEST_STEPS); /* everything off */
  self_test_on = 0;
  loop.self_test_step = SELF_TEST_IDLE;
}

static void watchdog_run(uint16_t ticks) {
  if (link_heard) {
    link_heard = 0;
    loop.silent_ticks = 0;
    loop.watchdog_done = 0;
    return;
  }
  /* Silence counts from the queue's end: a host far ahead is silent while
   * the board plays what it sent. */
  if (state_flags & BRIDGE_RUNNING) {
    loop.silent_ticks = 0;
    return;
  }
  loop.silent_ticks += ticks;
  if (loop.watchdog_done || loop.silent_ticks <= BRIDGE_WATCHDOG_MS * TICKS_PER_MS) return;
  loop.watchdog_done = 1;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    schedule_halt();
    self_test_on = 0;
    state_flags |= BRIDGE_WATCHDOG_FIRED;
  }
  send_unasked(BRIDGE_EVENT_WATCHDOG);
}

static void boot_count_up(void) {
  boot_count = eeprom_read_word(BOOT_COUNT_ADDRESS);
  if (boot_count == 0xFFFF) boot_count = 0; /* a blank EEPROM */
  eeprom_update_word(BOOT_COUNT_ADDRESS, ++boot_count);
}

int main(void) {
  ports_init();
  loop.self_test_step = SELF_TEST_IDLE;
  boot_count_up();
  schedule_init();
  link_init();
  sei();
  loop.last_now = schedule_now();
  for (;;) {
    const uint16_t now = schedule_now();
    const uint16_t ticks = now - loop.last_now;
    loop.last_now = now;
    if (frame_slots[read_slot].full) {
      take_frame(frame_slots[read_slot].bytes);
      frame_slots[read_slot].full = 0;
      read_slot ^= 1;
    } else if (link_nak_pending) {
      link_nak_pending = 0;
      send_unasked(BRIDGE_NAK);
    }
    if ((state_flags & BRIDGE_TRIGGER_FIRED) && !loop.trigger_told) {
      loop.trigger_told = 1;
      send_unasked(BRIDGE_EVENT_TRIGGER);
    }
    self_test_run(ticks);
    watchdog_run(ticks);
  }
}
