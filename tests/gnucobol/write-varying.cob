      *> Writes a variable-length sequential file, named by the first
      *> argument, in the format COB_VARSEQ_FORMAT gives: records of the
      *> lengths of the table, filled with letters, then records holding
      *> trailing spaces, a NUL and an LF.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. write-varying.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT records-out ASSIGN TO file-name
               ORGANIZATION IS SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD  records-out
           RECORD IS VARYING IN SIZE FROM 1 TO 65535 CHARACTERS
               DEPENDING ON record-length.
       01  out-record PIC X(65535).
       WORKING-STORAGE SECTION.
       01  file-name PIC X(4096).
       01  record-length PIC 9(5) COMP-5.
       01  letters PIC X(26) VALUE "ABCDEFGHIJKLMNOPQRSTUVWXYZ".
       01  lengths-given.
           05  FILLER PIC 9(5) VALUE 1.
           05  FILLER PIC 9(5) VALUE 2.
           05  FILLER PIC 9(5) VALUE 3.
           05  FILLER PIC 9(5) VALUE 80.
           05  FILLER PIC 9(5) VALUE 255.
           05  FILLER PIC 9(5) VALUE 256.
           05  FILLER PIC 9(5) VALUE 4095.
           05  FILLER PIC 9(5) VALUE 32767.
           05  FILLER PIC 9(5) VALUE 32768.
           05  FILLER PIC 9(5) VALUE 65534.
           05  FILLER PIC 9(5) VALUE 65535.
       01  lengths REDEFINES lengths-given.
           05  given-length PIC 9(5) OCCURS 11 TIMES.
       01  which PIC 99 COMP-5.
       01  place PIC 9(5) COMP-5.
       PROCEDURE DIVISION.
           ACCEPT file-name FROM ARGUMENT-VALUE
           OPEN OUTPUT records-out
           PERFORM VARYING which FROM 1 BY 1 UNTIL which > 11
               MOVE given-length (which) TO record-length
               PERFORM VARYING place FROM 1 BY 1 UNTIL place > record-length
                   MOVE letters (FUNCTION MOD (place + which, 26) + 1:1)
                       TO out-record (place:1)
               END-PERFORM
               WRITE out-record
           END-PERFORM
           MOVE 6 TO record-length
           MOVE "AB    " TO out-record
           WRITE out-record
           MOVE 3 TO record-length
           MOVE "A B" TO out-record
           MOVE X"00" TO out-record (2:1)
           WRITE out-record
           MOVE 4 TO record-length
           MOVE "C DE" TO out-record
           MOVE X"0A" TO out-record (2:1)
           WRITE out-record
           MOVE 1 TO record-length
           MOVE X"00" TO out-record
           WRITE out-record
           MOVE 2 TO record-length
           MOVE X"0D0A" TO out-record
           WRITE out-record
           CLOSE records-out
           STOP RUN.
