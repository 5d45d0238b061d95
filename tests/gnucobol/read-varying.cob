      *> Reads the variable-length sequential file named by the first
      *> argument, in the format COB_VARSEQ_FORMAT gives, and prints each
      *> record as its length and its bytes in hex, a line each.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. read-varying.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT records-in ASSIGN TO file-name
               ORGANIZATION IS SEQUENTIAL
               FILE STATUS IS read-status.
       DATA DIVISION.
       FILE SECTION.
       FD  records-in
           RECORD IS VARYING IN SIZE FROM 1 TO 65535 CHARACTERS
               DEPENDING ON record-length.
       01  in-record PIC X(65535).
       WORKING-STORAGE SECTION.
       01  file-name PIC X(4096).
       01  read-status PIC XX.
       01  record-length PIC 9(5) COMP-5.
       01  shown-length PIC 9(5).
       01  digits PIC X(16) VALUE "0123456789ABCDEF".
       01  hex PIC X(131070).
       01  place PIC 9(5) COMP-5.
       01  code-of PIC 999 COMP-5.
       PROCEDURE DIVISION.
           ACCEPT file-name FROM ARGUMENT-VALUE
           OPEN INPUT records-in
           IF read-status NOT = "00"
               DISPLAY "open: " read-status UPON SYSERR
               STOP RUN RETURNING 1
           END-IF
           PERFORM UNTIL EXIT
               READ records-in
                   AT END EXIT PERFORM
               END-READ
               IF read-status NOT = "00"
                   DISPLAY "read: " read-status UPON SYSERR
                   STOP RUN RETURNING 1
               END-IF
               PERFORM VARYING place FROM 1 BY 1 UNTIL place > record-length
                   COMPUTE code-of = FUNCTION ORD (in-record (place:1)) - 1
                   MOVE digits (code-of / 16 + 1:1) TO hex (2 * place - 1:1)
                   MOVE digits (FUNCTION MOD (code-of, 16) + 1:1)
                       TO hex (2 * place:1)
               END-PERFORM
               MOVE record-length TO shown-length
               IF record-length = 0
                   DISPLAY shown-length
               ELSE
                   DISPLAY shown-length " " hex (1:2 * record-length)
               END-IF
           END-PERFORM
           CLOSE records-in
           STOP RUN.
