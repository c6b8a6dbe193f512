/* The serial link: frames in from the receive interrupt, frames out from
 * the main loop. A stop is taken here, as soon as its frame is whole and
 * sound, whatever waits before it. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <util/crc16.h>

#include "bridge.h"

#ifndef BRIDGE_BAUD
#define BRIDGE_BAUD BRIDGE_DEFAULT_BAUD
#endif
/* The normal-speed divider, rounded: 250000 baud is exact at 16 MHz. */
#define UBRR_VALUE ((F_CPU + 8UL * BRIDGE_BAUD) / (16UL * BRIDGE_BAUD) - 1)

frame_slot frame_slots[2];
volatile uint8_t link_nak_pending;
volatile uint8_t link_heard;
volatile uint8_t stop_pending;

enum { HUNT, LENGTH, BODY };

static struct {
  uint8_t state;
  uint8_t length, count; /* of the frame, and received so far */
  uint8_t type;
  uint16_t crc, crc_received;
  uint8_t* bytes; /* the slot it fills; none when both wait for the main loop */
  uint8_t next_slot;
} rx;

void link_init(void) {
  rx.state = LENGTH;
  UBRR0 = UBRR_VALUE;
  UCSR0A = 0;
  UCSR0C = _BV(UCSZ01) | _BV(UCSZ00); /* 8N1 */
  UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
}

/* A frame is whole: checks it and hands it on. */
static void frame_end(uint8_t sync) {
  if (sync != BRIDGE_SYNC || rx.crc != rx.crc_received) {
    link_nak_pending = 1;
    rx.state = sync == BRIDGE_SYNC ? LENGTH : HUNT;
    return;
  }
  rx.state = LENGTH;
  link_heard = 1;
  if (rx.type == BRIDGE_STOP) {
    cli();
    schedule_halt();
    self_test_on = 0;
    stop_pending = 1;
    state_flags |= BRIDGE_STOPPED;
    sei();
  }
  if (!rx.bytes) {
    link_nak_pending = 1;
    return;
  }
  frame_slots[rx.next_slot].full = 1;
  rx.next_slot ^= 1;
}

static void receive(uint8_t c) {
  switch (rx.state) {
    case HUNT:
      if (c == BRIDGE_SYNC) rx.state = LENGTH;
      return;
    case LENGTH:
      if (c == BRIDGE_SYNC) return; /* filler between frames */
      if (c < BRIDGE_FRAME_MIN || c > BRIDGE_FRAME_MAX) {
        link_nak_pending = 1;
        rx.state = HUNT;
        return;
      }
      rx.length = c;
      rx.count = 1;
      rx.crc = _crc_ccitt_update(0xFFFF, c);
      rx.bytes = frame_slots[rx.next_slot].full ? 0 : frame_slots[rx.next_slot].bytes;
      if (rx.bytes) rx.bytes[0] = c;
      rx.state = BODY;
      return;
    default: {
      const uint8_t at = rx.count++;
      const uint8_t crc_at = rx.length - 3;
      if (at < crc_at) {
        rx.crc = _crc_ccitt_update(rx.crc, c);
        if (at == 2) rx.type = c;
        if (rx.bytes) rx.bytes[at] = c;
      } else if (at == crc_at) {
        rx.crc_received = c;
      } else if (at == crc_at + 1) {
        rx.crc_received |= (uint16_t)c << 8;
      } else {
        frame_end(c);
      }
    }
  }
}

/* The byte is taken first, then interrupts go back on, this one's aside:
 * the timer's writes never wait for the parser, and the UART holds the next
 * byte until the parser is done. */
ISR(USART_RX_VECTOR) {
  const uint8_t status = UCSR0A;
  const uint8_t c = UDR0;
  UCSR0B &= ~_BV(RXCIE0);
  sei();
  if (status & (_BV(FE0) | _BV(DOR0))) {
    link_nak_pending = 1;
    rx.state = HUNT;
  } else {
    receive(c);
  }
  cli();
  UCSR0B |= _BV(RXCIE0);
}

static void put(uint8_t c) {
  while (!(UCSR0A & _BV(UDRE0))) {
  }
  UDR0 = c;
}

void link_send(uint8_t seq, const uint8_t* payload, uint8_t n) {
  const uint8_t length = n + BRIDGE_FRAME_OVERHEAD;
  uint16_t crc = _crc_ccitt_update(0xFFFF, length);
  crc = _crc_ccitt_update(crc, seq);
  put(length);
  put(seq);
  for (uint8_t i = 0; i < n; ++i) {
    crc = _crc_ccitt_update(crc, payload[i]);
    put(payload[i]);
  }
  put(crc & 0xFF);
  put(crc >> 8);
  put(BRIDGE_SYNC);
}
