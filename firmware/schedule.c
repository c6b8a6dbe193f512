/* The queue's player. Timer 1 counts 0.5 us ticks; every entry's deadline is
 * the previous one plus its delay, so errors never add up. The compare A
 * interrupt fires EARLY_TICKS before a deadline and the handler then waits,
 * interrupts off, for the count to reach the deadline itself: the write
 * lands within a tick of its time whatever else the board was doing. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <util/atomic.h>

#include "bridge.h"

#define EARLY_TICKS 24                 /* 12 us: more than any interrupt-off stretch */
#define CLOSE_TICKS (EARLY_TICKS + 24) /* nearer than this: wait in the handler */
#define PREPARE_TICKS 100              /* more than preparing an event takes: 50 us */
#define START_TICKS 200                /* from an idle queue to its first deadline */
#define PREPARE_AT_ONCE 2              /* events prepared in one pass of the handler */
#define WRAP_NEAR 0xFF00U              /* from here a compare after the wrap is set as it is */
#define LEAD_MAX 63000U                /* ticks: a deadline further than this is past, not ahead */

queue_entry queue[QUEUE_SLOTS];
volatile uint16_t queue_tail;
volatile uint16_t queue_used;
volatile uint8_t state_flags;
volatile uint8_t motor_now;
volatile uint32_t writes_done;
volatile uint32_t trigger_writes;
volatile uint16_t underruns;
volatile uint16_t late_writes;

/* The player's own state, touched by the main loop only while it is idle or
 * with interrupts off. */
static uint16_t play_pos; /* next entry to prepare */
static uint16_t deadline; /* of the last entry prepared, in timer ticks */

static struct {
  uint8_t on;
  uint16_t start, end; /* its first entry and the one after its last */
  uint16_t rounds;     /* left, the current one included */
  uint16_t first_delay;
  uint16_t add;
  uint8_t span;
} group;

/* The events prepared ahead: the one due next and up to READY_MAX after it,
 * prepared while the long waits run, so that a run of short gaps costs no
 * queue work. Writes less than GROUPED_TICKS apart make one event, up to
 * EVENT_WRITES of them: the handler waits out their gaps on the timer
 * itself, for the time between two events is more than such a gap. */
/* Four: a point-to-point move starts with its latch, its directions, the
 * idle byte and the first step, 10 us apart or less; as two events the
 * fourth would land 10 us late (30 from an idle queue), behind the work
 * between two events. Four writes keep interrupts off for 12 + 3 x 16 us at
 * most, within the two bytes the serial port holds (80 us). */
#define EVENT_WRITES 4   /* the handler below writes up to four */
#define GROUPED_TICKS 32 /* 16 us */
typedef struct {
  uint8_t op; /* of the last entry in the event */
  uint8_t writes;
  uint8_t byte; /* the last byte written */
  uint16_t deadline;
  motor_image image[EVENT_WRITES];
  uint16_t gap[EVENT_WRITES]; /* ticks before each write after the first */
} event;
#define RING 4 /* events, a power of two */
#define READY_MAX (RING - 1)
static event events[RING];
static uint8_t due;   /* index of the event due next */
static uint8_t ready; /* events prepared after it */

static inline event* ahead(uint8_t n) {
  return &events[(due + n) & (RING - 1)];
}

static struct { uint8_t mode, source, mask, value; } trigger;

static inline uint16_t wrap(uint16_t i) {
  return i >= QUEUE_SLOTS ? i - QUEUE_SLOTS : i;
}

uint16_t schedule_now(void) {
  uint16_t t;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    t = TCNT1;
  }
  return t;
}

void schedule_init(void) {
  TCCR1A = 0;
  TCCR1B = _BV(CS11); /* 16 MHz / 8: 0.5 us */
  TIMSK1 = 0;
}

/* Where the entry after the current one is, once the group's rounds are
 * counted; its delay in `delay`. NULL when the queue holds no more. */
static const queue_entry* peek(uint16_t* delay) {
  uint16_t at = play_pos;
  const uint8_t round_ends = group.on && at == group.end;
  if (round_ends && group.rounds > 1) {
    *delay = group.first_delay + group.add;
    return &queue[group.start];
  }
  if (at == queue_tail) return 0;
  *delay = !round_ends && group.on && at == group.start ? group.first_delay : queue[at].field;
  return &queue[at];
}

/* Takes the next timed entry and returns it with its delay; NULL when the
 * queue holds no more for now. */
static const queue_entry* take(uint16_t* delay) {
  for (;;) {
    if (group.on && play_pos == group.end) {
      if (--group.rounds) {
        play_pos = group.start;
        group.first_delay += group.add;
      } else {
        group.on = 0;
        queue_used -= group.span + 2;
      }
    }
    if (play_pos == queue_tail) return 0;
    const queue_entry* q = &queue[play_pos];
    if ((q->op & BRIDGE_OP_KIND) == BRIDGE_OP_GROUP) {
      group.on = 1;
      group.span = q->value;
      group.rounds = q->field;
      group.add = queue[wrap(play_pos + 1)].field;
      group.start = wrap(play_pos + 2);
      group.end = wrap(group.start + group.span);
      group.first_delay = queue[group.start].field;
      play_pos = group.start;
      continue;
    }
    *delay = group.on && play_pos == group.start ? group.first_delay : q->field;
    play_pos = wrap(play_pos + 1);
    if (!group.on) --queue_used;
    return q;
  }
}

/* Fills `e` with the next entry, and the writes that follow it closely;
 * 0 when the queue holds no more for now. */
static uint8_t prepare(event* e) {
  uint16_t delay;
  const queue_entry* q = take(&delay);
  if (!q) return 0;
  deadline += delay;
  e->deadline = deadline;
  e->op = q->op;
  e->byte = q->value;
  e->image[0] = motor_image_of(q->value);
  e->writes = (q->op & BRIDGE_OP_KIND) == BRIDGE_OP_WRITE;
  while (e->writes && e->writes < EVENT_WRITES && !(e->op & BRIDGE_OP_CHECK)) {
    const queue_entry* n = peek(&delay);
    if (!n || delay >= GROUPED_TICKS || (n->op & BRIDGE_OP_KIND) != BRIDGE_OP_WRITE) break;
    take(&delay);
    deadline += delay;
    e->op = n->op;
    e->byte = n->value;
    e->gap[e->writes] = delay;
    e->image[e->writes++] = motor_image_of(n->value);
  }
  return 1;
}

static void drop_queue(void) {
  play_pos = queue_tail;
  queue_used = 0;
  group.on = 0;
  ready = 0;
  TIMSK1 &= ~_BV(OCIE1A);
  state_flags &= ~BRIDGE_RUNNING;
}

static uint8_t trigger_holds(void) {
  const uint8_t port =
      (trigger.source == BRIDGE_SOURCE_INPUTS ? inputs_read() : sensors_read()) & trigger.mask;
  return trigger.mode == BRIDGE_MODE_EQUAL ? port == trigger.value : port != trigger.value;
}

/* After an event was played: 0 if the trigger stopped the queue. */
static uint8_t after_play(const event* e) {
  if (e->writes) {
    motor_now = e->byte;
    writes_done += e->writes;
  }
  if (!(e->op & BRIDGE_OP_CHECK) || trigger.mode == BRIDGE_MODE_OFF || !trigger_holds()) return 1;
  trigger_writes = writes_done;
  trigger.mode = BRIDGE_MODE_OFF;
  state_flags = (state_flags & ~BRIDGE_TRIGGER_ARMED) | BRIDGE_TRIGGER_FIRED;
  drop_queue();
  return 0;
}

enum { FAR, CLOSE, LATE };

/* Compare A at `at`, or at the count's top when `at` comes after the count
 * wraps: a compare is only set ahead within the count's turn, unless the
 * turn ends in a few ticks. */
static void compare_at(uint16_t at) {
  const uint16_t now = TCNT1;
  OCR1A = at > now || now >= WRAP_NEAR ? at : 0xFFFF;
  TIFR1 = _BV(OCF1A);
  TIMSK1 |= _BV(OCIE1A);
}

/* How to wait for a deadline: far ones through compare A. */
static uint8_t arm(uint16_t at) {
  const uint16_t lead = at - TCNT1;
  if (lead > LEAD_MAX) return LATE;
  if (lead < CLOSE_TICKS) return CLOSE;
  compare_at(at - EARLY_TICKS);
  return FAR;
}

static inline void wait_for(uint16_t at) {
  while ((int16_t)(TCNT1 - at) < 0) {
  }
}

/* Prepares more events while the due one leaves time for it, two at most:
 * the handler keeps interrupts off short enough for the serial port's two
 * bytes of buffer. */
static void prepare_ahead(uint8_t how) {
  for (uint8_t n = 0; n < PREPARE_AT_ONCE && ready < READY_MAX && how != LATE &&
                      (uint16_t)(events[due].deadline - TCNT1) - PREPARE_TICKS <= LEAD_MAX &&
                      prepare(ahead(ready + 1));
       ++n)
    ++ready;
}

ISR(TIMER1_COMPA_vect) {
  /* A compare set at the top of the count, or one that came early. */
  const uint16_t left = events[due].deadline - TCNT1;
  if (left <= LEAD_MAX && left >= CLOSE_TICKS)
    return compare_at(events[due].deadline - EARLY_TICKS);
  uint8_t how = CLOSE;
  for (;;) {
    const event* e = &events[due];
    /* Everything a write needs is loaded before the wait, so that each
     * write follows its tick by the same few cycles. */
    const uint8_t writes = e->writes;
    const motor_image first = e->image[0], second = e->image[1];
    const uint16_t gap = e->gap[1];
    if (how == CLOSE)
      wait_for(e->deadline);
    else
      ++late_writes;
    if (writes) {
      motor_out(first);
      if (writes > 1) {
        if (gap) wait_for(e->deadline + gap);
        motor_out(second);
        if (writes > 2) {
          const motor_image third = e->image[2];
          const uint16_t third_at = e->deadline + gap + e->gap[2];
          wait_for(third_at);
          motor_out(third);
          if (writes > 3) {
            const motor_image fourth = e->image[3];
            wait_for(third_at + e->gap[3]);
            motor_out(fourth);
          }
        }
      }
    }
    if (!after_play(e)) return;
    if (!ready) {
      if (!prepare(ahead(1))) {
        if (!(e->op & BRIDGE_OP_END)) ++underruns;
        drop_queue();
        return;
      }
      ready = 1;
    }
    due = (due + 1) & (RING - 1);
    --ready;
    how = arm(events[due].deadline);
    prepare_ahead(how);
    if (how == FAR) return;
  }
}

uint8_t schedule_publish(uint16_t n) {
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    /* A stop or a trigger taken since the request was checked. */
    if (stop_pending || (state_flags & BRIDGE_TRIGGER_FIRED)) return 0;
    queue_tail = wrap(queue_tail + n);
    queue_used += n;
    state_flags &= ~(BRIDGE_STOPPED | BRIDGE_WATCHDOG_FIRED);
    if (!(state_flags & BRIDGE_RUNNING)) {
      state_flags |= BRIDGE_RUNNING;
      deadline = TCNT1 + START_TICKS;
      prepare(&events[due]);
      prepare_ahead(arm(events[due].deadline)); /* FAR: the start leaves room */
    }
  }
  return 1;
}

void schedule_trigger(uint8_t source, uint8_t mask, uint8_t value, uint8_t mode) {
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    trigger.source = source;
    trigger.mask = mask;
    trigger.value = value & mask;
    trigger.mode = mode;
    state_flags &= ~(BRIDGE_TRIGGER_FIRED | BRIDGE_TRIGGER_ARMED);
    if (mode != BRIDGE_MODE_OFF) state_flags |= BRIDGE_TRIGGER_ARMED;
  }
}

void schedule_halt(void) {
  drop_queue();
  trigger.mode = BRIDGE_MODE_OFF;
  state_flags &= ~BRIDGE_TRIGGER_ARMED;
  schedule_write_now(BRIDGE_SAFE_BYTE);
}

void schedule_write_now(uint8_t byte) {
  motor_out(motor_image_of(byte));
  motor_now = byte;
}
