/* What the three parts of the firmware share: the queue and its player
 * (schedule.c, timer 1), the link (link.c, the serial port) and the
 * requests (main.c). */
#ifndef KORVA_BRIDGE_BRIDGE_H
#define KORVA_BRIDGE_BRIDGE_H

#include <stdint.h>

#include "board.h"

typedef struct {
  uint8_t op;     /* kind and flags, BRIDGE_OP_* */
  uint8_t value;  /* motor byte, or a group's span */
  uint16_t field; /* delay in ticks, a group's count or its add */
} queue_entry;

/* --- schedule.c ------------------------------------------------------- */

/* One slot more than the entries it holds: full never looks empty. */
#define QUEUE_SLOTS (QUEUE_SIZE + 1)
extern queue_entry queue[QUEUE_SLOTS];
extern volatile uint16_t queue_tail; /* next slot the host's entries fill */
extern volatile uint16_t queue_used; /* entries held, not yet played out */
extern volatile uint8_t state_flags; /* BRIDGE_RUNNING ... */
extern volatile uint8_t motor_now;   /* the byte on the motor pins */
extern volatile uint32_t writes_done;
extern volatile uint32_t trigger_writes; /* writes_done when the trigger fired */
extern volatile uint16_t underruns;
extern volatile uint16_t late_writes; /* written past their tick: the host sent them too close */

void schedule_init(void);
/* Publishes n entries written from queue_tail on and starts the player if it
 * is idle; 0, nothing published, when a stop or a trigger came first. Main
 * loop only. */
uint8_t schedule_publish(uint16_t n);
/* Arms or disarms the trigger. Main loop only. */
void schedule_trigger(uint8_t source, uint8_t mask, uint8_t value, uint8_t mode);
/* Drops the queue and writes the safe byte. Call with interrupts off. */
void schedule_halt(void);
/* Writes a byte to the motor pins outside the queue (the self-test). Call
 * with interrupts off, the player idle. */
void schedule_write_now(uint8_t byte);
/* Timer 1's count: 0.5 us ticks. */
uint16_t schedule_now(void);

/* --- link.c ----------------------------------------------------------- */

typedef struct {
  uint8_t bytes[BRIDGE_FRAME_MAX]; /* length, sequence, payload (no CRC, no sync) */
  volatile uint8_t full;
} frame_slot;

extern frame_slot frame_slots[2];
extern volatile uint8_t link_nak_pending; /* a damaged or dropped frame */
extern volatile uint8_t link_heard;       /* a sound frame came in */
extern volatile uint8_t stop_pending;     /* a stop taken, its frame not yet answered */

void link_init(void);
void link_send(uint8_t seq, const uint8_t* payload, uint8_t n);

/* --- main.c ----------------------------------------------------------- */

/* The self-test's state; the receive interrupt ends it on a stop. */
extern volatile uint8_t self_test_on;

#endif
