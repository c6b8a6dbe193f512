/* The link between the host and the bridge board: framing, message types
 * and the layout of a queue entry. docs/bridge.md describes every message;
 * the board's firmware and the host's code both take their numbers from
 * here. Multi-byte fields are little-endian. */
#ifndef KORVA_BRIDGE_PROTOCOL_H
#define KORVA_BRIDGE_PROTOCOL_H

/* A frame: length (of the whole frame, these 5 bytes included), sequence
 * number, payload, CRC16-CCITT of length, sequence and payload (reflected
 * polynomial 0x8408, start 0xFFFF, low byte first), then the sync byte. */
#define BRIDGE_SYNC 0x7E
#define BRIDGE_FRAME_OVERHEAD 5
#define BRIDGE_FRAME_MIN 6   /* a payload of one byte: the message type */
#define BRIDGE_FRAME_MAX 120 /* bytes, below the sync byte: a length is never a sync */
#define BRIDGE_PAYLOAD_MAX (BRIDGE_FRAME_MAX - BRIDGE_FRAME_OVERHEAD)

#define BRIDGE_MAGIC "KRVB" /* first bytes of the hello reply's fields */
#define BRIDGE_PROTOCOL_VERSION 1
#define BRIDGE_FIRMWARE_MAJOR 1
#define BRIDGE_FIRMWARE_MINOR 1
#define BRIDGE_TICK_NS 500 /* the queue's time unit: 16 MHz / 8 */
#define BRIDGE_DEFAULT_BAUD 250000UL
#define BRIDGE_WATCHDOG_MS 500  /* queue empty, host silent this long since: stop */
#define BRIDGE_SELF_TEST_MS 500 /* each bit's time on in the self-test by default */
#define BRIDGE_SAFE_BYTE 0x00   /* the motor byte written on stop: idle */

/* Boards, as the hello reply names them. */
#define BRIDGE_BOARD_MEGA2560 1
#define BRIDGE_BOARD_UNO 2 /* ATmega328P: Uno or Nano */

/* Requests (host to board). */
#define BRIDGE_HELLO 0x01
#define BRIDGE_QUEUE 0x02
#define BRIDGE_TRIGGER 0x03
#define BRIDGE_STOP 0x04
#define BRIDGE_SET_OUTPUTS 0x05
#define BRIDGE_READ 0x06
#define BRIDGE_STATUS 0x07
#define BRIDGE_SELF_TEST 0x08

/* Replies (board to host): a request's type with bit 7 set, or one of these.
 * Every reply's payload starts with the same four bytes: type, free queue
 * entries (16 bits), state flags. */
#define BRIDGE_REPLY 0x80
#define BRIDGE_ERROR 0xE0
#define BRIDGE_NAK 0xE1            /* its sequence field is the one expected */
#define BRIDGE_EVENT_TRIGGER 0xE2  /* sent unasked when a trigger fires */
#define BRIDGE_EVENT_WATCHDOG 0xE3 /* sent unasked when the link watchdog stops */
#define BRIDGE_REPLY_HEADER 4

/* State flags, in every reply. */
#define BRIDGE_RUNNING 0x01 /* the queue is being played */
#define BRIDGE_TRIGGER_ARMED 0x02
#define BRIDGE_TRIGGER_FIRED 0x04  /* since the last trigger request */
#define BRIDGE_STOPPED 0x08        /* a stop was taken since the last accepted queue */
#define BRIDGE_WATCHDOG_FIRED 0x10 /* likewise, for the link watchdog */
#define BRIDGE_SELF_TESTING 0x20
#define BRIDGE_HAS_IO 0x40 /* the board carries the I/O card's ports */

/* Error codes, in an error reply after the header: code, request type. */
#define BRIDGE_E_UNKNOWN 1 /* no such request */
#define BRIDGE_E_LENGTH 2  /* the request's length does not fit its type */
#define BRIDGE_E_FULL 3    /* more entries than the free ones: none taken */
#define BRIDGE_E_ENTRY 4   /* a malformed entry or group: none taken */
#define BRIDGE_E_NO_IO 5   /* this board has no I/O ports */
#define BRIDGE_E_BUSY 6    /* the self-test runs, or the queue does */
#define BRIDGE_E_HALTED                                \
  7 /* a trigger fired or a stop was taken: no entries \
       taken until the next trigger or stop request */

/* A queue entry: 4 bytes, op, value, 16-bit field. The op's low two bits
 * give its kind, the high bits its flags. */
#define BRIDGE_ENTRY_SIZE 4
#define BRIDGE_OP_WRITE 0 /* value: the motor byte, field: delay in ticks */
#define BRIDGE_OP_WAIT 1  /* field: delay in ticks; nothing written */
#define BRIDGE_OP_GROUP 2 /* value: span (1..), field: count (1..) */
#define BRIDGE_OP_ADD                                     \
  3 /* right after a group: field, signed: ticks added to \
       the delay of the group's first entry per round */
#define BRIDGE_OP_KIND 0x03
#define BRIDGE_DELAY_MAX 60000 /* ticks (30 ms) in one entry; longer: more waits */
#define BRIDGE_OP_CHECK 0x40   /* sample the trigger right after this entry */
#define BRIDGE_OP_END 0x80     /* the queue may run empty after this entry */

/* Trigger request: source, mask, value, mode. */
#define BRIDGE_SOURCE_SENSORS 0
#define BRIDGE_SOURCE_INPUTS 1
#define BRIDGE_MODE_OFF 0    /* disarm */
#define BRIDGE_MODE_EQUAL 1  /* fire when (port & mask) == value */
#define BRIDGE_MODE_DIFFER 2 /* fire when (port & mask) != value */

#endif
