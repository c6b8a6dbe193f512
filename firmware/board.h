/* The pins of each board. The rest of the firmware names only what these
 * macros and functions give. */
#ifndef KORVA_BRIDGE_BOARD_H
#define KORVA_BRIDGE_BOARD_H

#include <avr/io.h>
#include <stdint.h>

#include "protocol.h"

#if defined(__AVR_ATmega2560__)

/* Arduino Mega 2560: motor byte on PORTA (D22-D29), sensors on PORTC
 * (D37-D30), the I/O card's outputs on PORTL (D49-D42) and inputs on PORTK
 * (A8-A15). */
#define BOARD_ID BRIDGE_BOARD_MEGA2560
#define BOARD_HAS_IO 1
#define QUEUE_SIZE 1536 /* entries */
#define USART_RX_VECTOR USART0_RX_vect
#define SENSOR_MASK 0xFF

/* A motor byte as the port registers take it. */
typedef struct {
  uint8_t low;
} motor_image;

static inline motor_image motor_image_of(uint8_t byte) {
  motor_image m = {byte};
  return m;
}

/* Call with interrupts off. */
static inline void motor_out(motor_image m) {
  PORTA = m.low;
}

static inline void ports_init(void) {
  PORTA = 0;
  DDRA = 0xFF;
  PORTL = 0;
  DDRL = 0xFF;
  DDRC = 0;
  PORTC = 0xFF; /* pull-ups: an open switch reads 1 */
  DDRK = 0;
  PORTK = 0xFF; /* pull-ups: an unwired input reads inactive (high) */
}

static inline uint8_t sensors_read(void) {
  return PINC;
}
static inline uint8_t inputs_read(void) {
  return PINK;
}
static inline void outputs_write(uint8_t byte) {
  PORTL = byte;
}

#elif defined(__AVR_ATmega328P__)

/* Arduino Uno or Nano: motor bits 0-5 on PD2-PD7 and 6-7 on PB0-PB1,
 * sensors on PC0-PC5, no I/O card. PD0-PD1 are the serial line. */
#define BOARD_ID BRIDGE_BOARD_UNO
#define BOARD_HAS_IO 0
#define QUEUE_SIZE 300 /* entries: what the 2 KB of RAM leave */
#define USART_RX_VECTOR USART_RX_vect
#define SENSOR_MASK 0x3F

typedef struct {
  uint8_t d, b;
} motor_image;

/* PD0-PD1 and PB2-PB7 stay 0: the serial pins and unused pins. */
static inline motor_image motor_image_of(uint8_t byte) {
  motor_image m = {(uint8_t)(byte << 2), (uint8_t)(byte >> 6)};
  return m;
}

/* Both halves in two consecutive instructions: 62.5 ns apart. Call with
 * interrupts off. */
static inline void motor_out(motor_image m) {
  __asm__ __volatile__("out %0, %2\n\tout %1, %3"
                       :
                       : "I"(_SFR_IO_ADDR(PORTD)), "I"(_SFR_IO_ADDR(PORTB)), "r"(m.d), "r"(m.b));
}

static inline void ports_init(void) {
  PORTD = 0;
  DDRD = 0xFC;
  PORTB = 0;
  DDRB = 0x03;
  DDRC = 0;
  PORTC = SENSOR_MASK; /* pull-ups on the six sensors */
}

static inline uint8_t sensors_read(void) {
  return PINC & SENSOR_MASK;
}
static inline uint8_t inputs_read(void) {
  return 0;
}
static inline void outputs_write(uint8_t byte) {
  (void)byte;
}

#else
#error "the bridge runs on an ATmega2560 or an ATmega328P"
#endif

#endif
