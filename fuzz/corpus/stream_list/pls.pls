[playlist]
NumberOfEntries=3
File1=http://a.test/Live?Key=AbC
Title1=Radio é
FILE2= http://a.test/2.pls 
File5=https://b.test/5
Length1=-1
Version=2
