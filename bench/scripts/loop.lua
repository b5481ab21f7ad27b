a = 0
for i = 0, 9999999 do
  a = a + i
end
