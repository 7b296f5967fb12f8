@ECHO OFF
rem setup
set X=1
                                 